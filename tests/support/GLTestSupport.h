// Shared fixtures for GL tests: a headless context per test, textures from
// float data, and a runner that draws one full-screen pass into a float
// target and reads it back.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "ImageExpect.h"
#include "host/HeadlessHost.h"
#include "kit/ffglex/FFGLScreenQuad.h"

namespace orvtest {

// Owns a fresh OpenGL 4.1 core context (EGL, llvmpipe) for each test.
class GLTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::unique_ptr<host::GLContext> context;
};

// Row 0 = bottom, 4 floats per pixel; RGBA8 formats are quantised.
GLuint makeTexture(int width, int height, const std::vector<float>& rgba, GLenum internalFormat = GL_RGBA32F,
                   GLenum filter = GL_LINEAR);
void deleteTexture(GLuint texture);

// A GLTest whose float textures go before its context does.
class TextureOwningTest : public GLTest {
 protected:
  void TearDown() override;
  GLuint texture(int w, int h, const std::vector<float>& rgba, GLenum filter = GL_LINEAR);
  std::vector<GLuint> textures;
};

class PassRunner {
 public:
  explicit PassRunner(const std::string& fragmentText, const std::string& vertexText = {});
  ~PassRunner();
  PassRunner(const PassRunner&) = delete;
  PassRunner& operator=(const PassRunner&) = delete;

  bool ok() const { return program_ != 0; }
  const std::string& log() const { return log_; }
  GLuint program() const { return program_; }

  PassRunner& set(const char* name, float v);
  PassRunner& set(const char* name, float x, float y);
  PassRunner& set(const char* name, float x, float y, float z);
  PassRunner& set(const char* name, float x, float y, float z, float w);
  PassRunner& setInt(const char* name, int v);
  PassRunner& texture(const char* sampler, int unit, GLuint texture);

  // Draws one full-screen quad into a fresh width × height RGBA32F target.
  std::vector<float> run(int width, int height);

 private:
  GLuint program_ = 0;
  ffglex::FFGLScreenQuad quad_;
  std::string log_;
  std::vector<std::pair<int, GLuint>> textures_;
};

// A whole picture of one premultiplied colour.
std::vector<float> solid(int w, int h, float r, float g, float b, float a = 1.0f);

inline const float* px(const std::vector<float>& img, int width, int x, int y) {
  return &img[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
}

// Writes a premultiplied RGBA image (floats, row 0 = bottom) as an 8-bit PNG.
bool writePNG(const std::string& path, int width, int height, const std::vector<float>& rgba);
// Folder for files a test run leaves for people to look at.
std::string artefactDir(const std::string& sub);

}  // namespace orvtest
