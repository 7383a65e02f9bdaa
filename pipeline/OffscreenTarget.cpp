#include "pipeline/OffscreenTarget.h"

#include "kit/ffglex/ObjectLabel.h"
#include "kit/ffglex/ScopedBindings.h"

namespace orv {

bool OffscreenTarget::create(int width, int height, GLenum format, const char* label) {
  if (fbo != 0 || width <= 0 || height <= 0) return false;
  // Refuse what the driver cannot hold before asking: a failed glTexImage2D
  // would leave a GL error pending for the host.
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  if (width > maxSize || height > maxSize) return false;
  GLint prevTexture = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &prevTexture);
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  const GLenum type = format == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
  glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), width, height, 0, GL_RGBA, type, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glBindTexture(GL_TEXTURE_2D, GLuint(prevTexture));

  glGenFramebuffers(1, &fbo);
  bool complete = false;
  {
    ffglex::ScopedFBOBinding bind(fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  }
  if (!complete || fbo == 0 || tex == 0) {
    release();
    return false;
  }
  w = width;
  h = height;
  internalFormat = format;
  ffglex::LabelObject(GL_TEXTURE, tex, label);
  ffglex::LabelObject(GL_FRAMEBUFFER, fbo, label);
  return true;
}

void OffscreenTarget::release() {
  if (fbo) glDeleteFramebuffers(1, &fbo);
  if (tex) glDeleteTextures(1, &tex);
  fbo = tex = 0;
  w = h = 0;
  internalFormat = 0;
}

void OffscreenTarget::clear() const {
  if (!fbo) return;
  ffglex::ScopedFBOBinding bind(fbo);
  glViewport(0, 0, w, h);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
}

}  // namespace orv
