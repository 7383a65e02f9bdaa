// Scoped GL bindings. Framebuffer bindings are restored to what was bound
// before (hosts render into their own framebuffers); the others go back to
// the default state the host hands us (program 0, unit 0, texture 0).
#pragma once
#include <GL/glew.h>

namespace ffglex {

class ScopedFBOBinding {
 public:
  // Binds `fbo` for drawing and reading, remembering both previous bindings.
  explicit ScopedFBOBinding(GLuint fbo) {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &prevDraw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prevRead);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  }
  ~ScopedFBOBinding() { EndScope(); }
  void EndScope() {
    if (done) return;
    done = true;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(prevDraw));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(prevRead));
  }
  ScopedFBOBinding(const ScopedFBOBinding&) = delete;
  ScopedFBOBinding& operator=(const ScopedFBOBinding&) = delete;

 private:
  GLint prevDraw = 0, prevRead = 0;
  bool done = false;
};

// Remembers the draw and read framebuffer bindings and restores them.
class ScopedFBORestore {
 public:
  ScopedFBORestore() {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &prevDraw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prevRead);
  }
  ~ScopedFBORestore() { EndScope(); }
  void EndScope() {
    if (done) return;
    done = true;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(prevDraw));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(prevRead));
  }
  ScopedFBORestore(const ScopedFBORestore&) = delete;
  ScopedFBORestore& operator=(const ScopedFBORestore&) = delete;

 private:
  GLint prevDraw = 0, prevRead = 0;
  bool done = false;
};

class ScopedShaderBinding {
 public:
  explicit ScopedShaderBinding(GLuint program) { glUseProgram(program); }
  ~ScopedShaderBinding() { glUseProgram(0); }
  ScopedShaderBinding(const ScopedShaderBinding&) = delete;
  ScopedShaderBinding& operator=(const ScopedShaderBinding&) = delete;
};

class ScopedSamplerActivation {
 public:
  explicit ScopedSamplerActivation(GLuint unit) { glActiveTexture(GL_TEXTURE0 + unit); }
  ~ScopedSamplerActivation() { glActiveTexture(GL_TEXTURE0); }
  ScopedSamplerActivation(const ScopedSamplerActivation&) = delete;
  ScopedSamplerActivation& operator=(const ScopedSamplerActivation&) = delete;
};

class Scoped2DTextureBinding {
 public:
  explicit Scoped2DTextureBinding(GLuint texture) { glBindTexture(GL_TEXTURE_2D, texture); }
  ~Scoped2DTextureBinding() { glBindTexture(GL_TEXTURE_2D, 0); }
  Scoped2DTextureBinding(const Scoped2DTextureBinding&) = delete;
  Scoped2DTextureBinding& operator=(const Scoped2DTextureBinding&) = delete;
};

}  // namespace ffglex
