#include "pipeline/PictureFormat.h"

#include "kit/ffglex/ScopedBindings.h"

namespace orv {

GLenum pictureFormatFor(GLuint inputTexture) {
  GLint type = GL_NONE;
  {
    const ffglex::Scoped2DTextureBinding bound(inputTexture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_RED_TYPE, &type);
  }
  // Half and full floats alike report GL_FLOAT.
  return type == GL_FLOAT ? GL_RGBA16F : GL_RGBA8;
}

}  // namespace orv
