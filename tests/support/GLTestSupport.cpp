#include "GLTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "framework/ShaderPieces.h"
#include "tools/ImageIO.h"

namespace orvtest {

void GLTest::SetUp() {
  std::string error;
  context = host::GLContext::create(4, 1, &error);
  ASSERT_TRUE(context) << error;
}

void GLTest::TearDown() {
  context.reset();
}

GLuint makeTexture(int width, int height, const std::vector<float>& rgba, GLenum internalFormat, GLenum filter) {
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const GLenum type = internalFormat == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
  glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), width, height, 0, GL_RGBA, type, nullptr);
  if (!rgba.empty()) glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_FLOAT, rgba.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(filter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(filter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  return t;
}

void deleteTexture(GLuint texture) {
  if (texture) glDeleteTextures(1, &texture);
}

void TextureOwningTest::TearDown() {
  for (GLuint t : textures) deleteTexture(t);
  textures.clear();
  GLTest::TearDown();
}

GLuint TextureOwningTest::texture(int w, int h, const std::vector<float>& rgba, GLenum filter) {
  textures.push_back(makeTexture(w, h, rgba, GL_RGBA32F, filter));
  return textures.back();
}

namespace {
GLuint compile(GLenum kind, const std::string& text, std::string& log) {
  GLuint s = glCreateShader(kind);
  const char* src = text.c_str();
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char buf[8192];
    glGetShaderInfoLog(s, sizeof buf, nullptr, buf);
    log += buf;
    glDeleteShader(s);
    return 0;
  }
  return s;
}
}  // namespace

PassRunner::PassRunner(const std::string& fragmentText, const std::string& vertexText) {
  const std::string vs = vertexText.empty() ? orv::pieces::fullscreenVertex() : vertexText;
  GLuint v = compile(GL_VERTEX_SHADER, vs, log_);
  GLuint f = compile(GL_FRAGMENT_SHADER, fragmentText, log_);
  if (v && f) {
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glBindAttribLocation(p, 0, "vPosition");
    glBindAttribLocation(p, 1, "vUV");
    glLinkProgram(p);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (ok) {
      program_ = p;
    } else {
      char buf[8192];
      glGetProgramInfoLog(p, sizeof buf, nullptr, buf);
      log_ += buf;
      glDeleteProgram(p);
    }
  }
  if (v) glDeleteShader(v);
  if (f) glDeleteShader(f);
  quad_.Initialise();
}

PassRunner::~PassRunner() {
  if (program_) glDeleteProgram(program_);
  quad_.Release();
}

PassRunner& PassRunner::set(const char* name, float v) {
  glUseProgram(program_);
  glUniform1f(glGetUniformLocation(program_, name), v);
  return *this;
}
PassRunner& PassRunner::set(const char* name, float x, float y) {
  glUseProgram(program_);
  glUniform2f(glGetUniformLocation(program_, name), x, y);
  return *this;
}
PassRunner& PassRunner::set(const char* name, float x, float y, float z) {
  glUseProgram(program_);
  glUniform3f(glGetUniformLocation(program_, name), x, y, z);
  return *this;
}
PassRunner& PassRunner::set(const char* name, float x, float y, float z, float w) {
  glUseProgram(program_);
  glUniform4f(glGetUniformLocation(program_, name), x, y, z, w);
  return *this;
}
PassRunner& PassRunner::setInt(const char* name, int v) {
  glUseProgram(program_);
  glUniform1i(glGetUniformLocation(program_, name), v);
  return *this;
}
PassRunner& PassRunner::texture(const char* sampler, int unit, GLuint tex) {
  setInt(sampler, unit);
  textures_.erase(std::remove_if(textures_.begin(), textures_.end(), [&](auto& p) { return p.first == unit; }),
                  textures_.end());
  textures_.emplace_back(unit, tex);
  return *this;
}

std::vector<float> PassRunner::run(int width, int height) {
  std::vector<float> out(std::size_t(width) * std::size_t(height) * 4, 0.0f);
  if (!program_) return out;
  GLuint tex = 0, fbo = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  glViewport(0, 0, width, height);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glUseProgram(program_);
  for (auto& [unit, t] : textures_) {
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, t);
  }
  quad_.Draw();
  for (auto& [unit, t] : textures_) {
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  glActiveTexture(GL_TEXTURE0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, out.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glUseProgram(0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &tex);
  return out;
}

std::vector<float> solid(int w, int h, float r, float g, float b, float a) {
  std::vector<float> v(std::size_t(w) * std::size_t(h) * 4);
  for (std::size_t i = 0; i < v.size(); i += 4) {
    v[i] = r;
    v[i + 1] = g;
    v[i + 2] = b;
    v[i + 3] = a;
  }
  return v;
}

bool writePNG(const std::string& path, int width, int height, const std::vector<float>& rgba) {
  imageio::Image image{width, height, rgba};
  return imageio::writePNG(path, image, true);
}

std::string artefactDir(const std::string& sub) {
  const std::string dir = std::string(ORV_ARTEFACT_DIR) + "/" + sub;
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace orvtest
