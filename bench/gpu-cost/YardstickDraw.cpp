// orv_yardstick_draw DIR WIDTH HEIGHT FRAMES: draws the single-pass glass
// yardstick (DIR/glass.vert, DIR/glass.frag, kept byte for byte) full screen
// at WIDTH x HEIGHT for FRAMES frames in the host's headless context, each
// frame read back, the way the plugin's frames are drawn and read in
// orv_render. With liborv_gpu_drawlog.so preloaded, the GPU-cost benchmark
// reads its compile statistics next to the plugin's.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench/FileContents.h"
#include "host/HeadlessHost.h"
#include "kit/ffglex/FFGLShader.h"
#include "tools/CommandLine.h"

int main(int argc, char** argv) {
  std::string dir;
  int w = 0, h = 0, frames = 0;
  cli::CommandLine line("orv_yardstick_draw",
                        R"(Draws the single-pass glass yardstick (DIR/glass.vert and DIR/glass.frag) full
screen for FRAMES frames, each read back, as orv_render draws the plugin's:
the GPU-cost benchmark's yardstick.)");
  CLI::App& app = line.app();
  app.add_option("DIR", dir, "the yardstick's folder")->required();
  app.add_option("WIDTH", w, "the frame's width")->required()->check(cli::wholeNumber(1, 16384));
  app.add_option("HEIGHT", h, "the frame's height")->required()->check(cli::wholeNumber(1, 16384));
  app.add_option("FRAMES", frames, "frames to draw")->required()->check(cli::wholeNumber(1, 1000000));
  if (std::optional<int> done = line.parse(argc, argv)) return *done;
  const std::optional<std::string> vert = bench::fileContents(dir + "/glass.vert"), frag = bench::fileContents(dir + "/glass.frag");
  if (!vert || !frag) return line.reject(dir + " has no glass.vert and glass.frag");

  std::string error;
  auto context = host::GLContext::create(4, 1, &error);
  if (!context) {
    std::fprintf(stderr, "orv_yardstick_draw: %s\n", error.c_str());
    return 1;
  }

  // Built by the kit's own program code, as the plugin builds its programs.
  ffglex::FFGLShader yardstick;
  if (!yardstick.Compile(*vert, *frag, "Yardstick")) {
    std::fprintf(stderr, "orv_yardstick_draw: %s\n", yardstick.GetLastError().c_str());
    return 1;
  }

  // A grey ramp as input, the host's kind of input texture and output target:
  // the cost does not depend on the pixels.
  std::vector<float> ramp(std::size_t(w) * std::size_t(h) * 4);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = float((i * 7 / 4) % 256) / 255.0f;
  host::InputTexture input = host::makeInputTexture(w, h, ramp);
  auto target = host::RenderTarget::create(w, h, GL_RGBA8);
  GLuint vao = 0;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer());

  yardstick.Use();
  yardstick.SetInt("t", 0);
  yardstick.Set("res", float(w), float(h));
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, input.handle);
  glViewport(0, 0, w, h);
  unsigned char corner[4];
  for (int f = 0; f < frames; ++f) {
    yardstick.Set("time", float(f) / 30.0f);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner);
  }

  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteVertexArrays(1, &vao);
  host::deleteInputTexture(input);
  yardstick.FreeGLResources();
  return 0;
}
