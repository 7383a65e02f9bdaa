// Saves the GL state a plugin call may touch and puts it back on scope exit,
// so hosts that cache state (or call with non-default state) find it as they
// left it: framebuffers, viewport, program, vertex array, array buffer,
// active unit, the 2D texture of each unit we use, and the clear colour.
#pragma once
#include <GL/glew.h>

namespace ffglex {

class HostStateGuard {
 public:
  static constexpr int kUnits = 16;  // the plugin uses units 0..15

  HostStateGuard();
  ~HostStateGuard();
  HostStateGuard(const HostStateGuard&) = delete;
  HostStateGuard& operator=(const HostStateGuard&) = delete;

 private:
  GLint drawFbo = 0, readFbo = 0;
  GLint viewport[4] = {0, 0, 0, 0};
  GLint program = 0, vao = 0, arrayBuffer = 0, activeTexture = GL_TEXTURE0;
  GLint textures[kUnits] = {};
  GLfloat clearColor[4] = {0, 0, 0, 0};
};

}  // namespace ffglex
