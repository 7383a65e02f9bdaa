/*
 * Asks every texture name from 1 to 19999 on the current context for its object label, and returns
 * the (label, name) pairs whose label exactly matches a wanted entry, sorted by label.
 */
#include "bench/frame/FieldTextures.h"

#include <algorithm>

namespace bench {

std::vector<std::pair<std::string, GLuint>> labelledTextures(const std::vector<std::string>& wanted) {
  std::vector<std::pair<std::string, GLuint>> found;
  for (GLuint name = 1; name < 20000; ++name) {
    if (!glIsTexture(name)) continue;
    char label[64] = {};
    GLsizei n = 0;
    glGetObjectLabel(GL_TEXTURE, name, sizeof label, &n, label);
    if (std::find(wanted.begin(), wanted.end(), std::string(label)) != wanted.end()) found.emplace_back(label, name);
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace bench
