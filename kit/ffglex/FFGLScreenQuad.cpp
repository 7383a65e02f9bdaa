#include "kit/ffglex/FFGLScreenQuad.h"

#include "kit/ffglex/ObjectLabel.h"

namespace ffglex {
namespace {
// u, v, x, y, z
const float kVertices[6][5] = {
    {0, 0, -1, -1, 0}, {1, 0, 1, -1, 0}, {1, 1, 1, 1, 0},
    {0, 0, -1, -1, 0}, {1, 1, 1, 1, 0},  {0, 1, -1, 1, 0},
};
}  // namespace

bool FFGLScreenQuad::Initialise() {
  Release();
  GLint prevVao = 0, prevBuffer = 0;
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &prevVao);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &prevBuffer);
  glGenVertexArrays(1, &vao);
  glGenBuffers(1, &vbo);
  if (!vao || !vbo) {
    Release();
    return false;
  }
  glBindVertexArray(vao);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, sizeof kVertices, kVertices, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), reinterpret_cast<void*>(2 * sizeof(float)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
  glBindVertexArray(GLuint(prevVao));
  glBindBuffer(GL_ARRAY_BUFFER, GLuint(prevBuffer));
  LabelObject(GL_VERTEX_ARRAY, vao, "ScreenQuad");
  LabelObject(GL_BUFFER, vbo, "ScreenQuad");
  return true;
}

void FFGLScreenQuad::Draw() const {
  glBindVertexArray(vao);
  glDrawArrays(GL_TRIANGLES, 0, 6);
  glBindVertexArray(0);
}

void FFGLScreenQuad::Release() {
  if (vbo) glDeleteBuffers(1, &vbo);
  if (vao) glDeleteVertexArrays(1, &vao);
  vbo = vao = 0;
}

}  // namespace ffglex
