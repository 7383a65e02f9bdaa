#include "kit/ffglex/HostStateGuard.h"

namespace ffglex {

HostStateGuard::HostStateGuard() {
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFbo);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFbo);
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
  for (int i = 0; i < kUnits; ++i) {
    glActiveTexture(GLenum(GL_TEXTURE0 + i));
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &textures[i]);
  }
  glActiveTexture(GLenum(activeTexture));
}

HostStateGuard::~HostStateGuard() {
  for (int i = 0; i < kUnits; ++i) {
    glActiveTexture(GLenum(GL_TEXTURE0 + i));
    glBindTexture(GL_TEXTURE_2D, GLuint(textures[i]));
  }
  glActiveTexture(GLenum(activeTexture));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawFbo));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFbo));
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  glUseProgram(GLuint(program));
  glBindVertexArray(GLuint(vao));
  glBindBuffer(GL_ARRAY_BUFFER, GLuint(arrayBuffer));
  glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
}

}  // namespace ffglex
