// The host side of orv_live's frame: the input texture it hands the plugin
// and the framebuffer the plugin draws into.
#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "host/HeadlessHost.h"

namespace live {

struct Frames {
  host::InputTexture input;
  std::unique_ptr<host::RenderTarget> output;
  int w = 0, h = 0;
  // Releases any earlier pair first, so calling make again with a new size does not leak. Returns
  // false if either the texture or the target could not be created.
  bool make(int width, int height) {
    release();
    w = width;
    h = height;
    input = host::makeInputTexture(w, h, {}, 0, 0, GL_RGBA8);
    output = host::RenderTarget::create(w, h, GL_RGBA8);
    if (output) output->clear();
    return input.handle && output;
  }
  void release() {
    output.reset();
    if (input.handle) host::deleteInputTexture(input);
  }
  // rgba8 must hold w*h*4 bytes. The texture binding and unpack alignment in effect before the
  // call are read first and restored afterwards, so the caller's GL state is unchanged.
  void upload(const std::vector<std::uint8_t>& rgba8) const {
    GLint prevTexture = 0, prevAlign = 4;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &prevTexture);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &prevAlign);
    glBindTexture(GL_TEXTURE_2D, input.handle);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba8.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, prevAlign);
    glBindTexture(GL_TEXTURE_2D, GLuint(prevTexture));
  }
};

}  // namespace live
