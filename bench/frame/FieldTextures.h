// The plugin's field textures, found by the labels it gives them.
#pragma once

#include <GL/glew.h>

#include <string>
#include <utility>
#include <vector>

namespace bench {

// The field textures the plugin labelled ("MaskHistory0", ...), found by name
// on this context: a build's values can be written and compared with another
// build's without looking inside it.
std::vector<std::pair<std::string, GLuint>> labelledTextures(const std::vector<std::string>& wanted);

}  // namespace bench
