// The format of the targets that carry the picture at full size (the
// stabilised input, the reveal field, echo slots, the scaled render and the
// debris source): RGBA16F when the host's input is float, so a float host's
// picture keeps its levels, RGBA8 otherwise.
#pragma once
#include <GL/glew.h>

namespace orv {

// Binds `inputTexture` on the active unit to ask, then unbinds it.
GLenum pictureFormatFor(GLuint inputTexture);

}  // namespace orv
