// Two triangles covering clip space, interleaved as (uv, xyz) with stride 20:
// attribute 0 is the position, attribute 1 the texture coordinate.
#pragma once
#include <GL/glew.h>

namespace ffglex {

class FFGLScreenQuad {
 public:
  FFGLScreenQuad() = default;
  FFGLScreenQuad(const FFGLScreenQuad&) = delete;
  FFGLScreenQuad& operator=(const FFGLScreenQuad&) = delete;

  bool Initialise();
  // Draws with its own vertex array bound; leaves vertex array 0 bound after.
  void Draw() const;
  void Release();
  bool IsReady() const { return vao != 0; }

 private:
  GLuint vao = 0;
  GLuint vbo = 0;
};

}  // namespace ffglex
