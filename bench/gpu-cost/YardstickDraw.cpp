// orv_yardstick_draw DIR WIDTH HEIGHT FRAMES: draws the single-pass glass
// yardstick (DIR/glass.vert, DIR/glass.frag, kept byte for byte) full screen
// at WIDTH x HEIGHT for FRAMES frames in the host's headless context, each
// frame read back, the way the plugin's frames are drawn and read in
// orv_render. With liborv_gpu_drawlog.so preloaded, the GPU-cost benchmark
// reads its compile statistics next to the plugin's.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/HeadlessHost.h"
#include "kit/ffglex/FFGLShader.h"

namespace {

bool readText(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: orv_yardstick_draw DIR WIDTH HEIGHT FRAMES\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int w = std::atoi(argv[2]), h = std::atoi(argv[3]), frames = std::atoi(argv[4]);
  std::string vert, frag;
  if (w <= 0 || h <= 0 || frames <= 0 || !readText(dir + "/glass.vert", vert) || !readText(dir + "/glass.frag", frag)) {
    std::fprintf(stderr, "orv_yardstick_draw: need DIR with glass.vert and glass.frag and a positive size and count\n");
    return 2;
  }
  std::string error;
  auto context = host::GLContext::create(4, 1, &error);
  if (!context) {
    std::fprintf(stderr, "orv_yardstick_draw: %s\n", error.c_str());
    return 1;
  }

  // Built by the kit's own program code, as the plugin builds its programs.
  ffglex::FFGLShader yardstick;
  if (!yardstick.Compile(vert, frag, "Yardstick")) {
    std::fprintf(stderr, "orv_yardstick_draw: %s\n", yardstick.GetLastError().c_str());
    return 1;
  }

  // A grey ramp as input: the cost does not depend on the pixels.
  std::vector<unsigned char> pixels(std::size_t(w) * std::size_t(h) * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 7 / 4);
  GLuint textures[2] = {};
  glGenTextures(2, textures);
  glBindTexture(GL_TEXTURE_2D, textures[0]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, textures[1]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  GLuint fbo = 0, vao = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[1], 0);
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);

  yardstick.Use();
  yardstick.SetInt("t", 0);
  yardstick.Set("res", float(w), float(h));
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, textures[0]);
  glViewport(0, 0, w, h);
  unsigned char corner[4];
  for (int f = 0; f < frames; ++f) {
    yardstick.Set("time", float(f) / 30.0f);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner);
  }

  glDeleteVertexArrays(1, &vao);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(2, textures);
  yardstick.FreeGLResources();
  return 0;
}
