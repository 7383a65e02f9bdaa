// orv_float_host_bench: the frame time of each path the picture can take
// through a full-size target (stabilised input, motion reveal, reduced render,
// debris source), in a host that works in 8 bits and in one that works in
// 16-bit float (RGBA16F input and output), at one size. Run it on two builds'
// plugins (ORV_PLUGIN=...) to see what float targets cost.
//
//   orv_float_host_bench [WxH] [FRAMES]      (default 1920x1080, 30 frames)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/HeadlessHost.h"
#include "tools/CommandLine.h"

namespace {

struct Path {
  const char* name;
  std::vector<std::pair<const char*, const char*>> options;
  std::vector<std::pair<const char*, float>> values;
};

const Path kPaths[] = {
    {"plain (no full-size target)", {}, {}},
    {"Scope Person", {{"Scope", "Person"}}, {}},
    {"Motion reveal", {{"Motion_Mode", "Motion"}}, {}},
    {"Render_Scale 75%", {{"Render_Scale", "75%"}}, {}},
    {"debris (Solid, 1)", {{"Material", "Solid"}}, {{"Debris", 1.0f}}},
};

// A picture with colour and alpha detail; the same for both formats.
std::vector<float> picture(int w, int h) {
  std::vector<float> px(std::size_t(w) * std::size_t(h) * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float* p = &px[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
      const float a = (x / 64 + y / 64) % 3 ? 1.0f : 0.45f;
      p[0] = a * float(x) / float(w);
      p[1] = a * float(y) / float(h);
      p[2] = a * 0.1f * float(x) / float(w);
      p[3] = a;
    }
  return px;
}

// The quickest frame after a warm-up, each frame finished on the GPU: on a
// shared machine the least disturbed figure.
double quickestFrameMs(const host::PluginLibrary& lib, const Path& path, GLenum format, int w, int h, int frames) {
  auto inst = host::PluginInstance::create(lib, w, h);
  if (!inst) return -1.0;
  for (const auto& [name, label] : path.options) inst->setOption(name, label);
  for (const auto& [name, value] : path.values) inst->setParam(name, value);
  host::InputTexture input = host::makeInputTexture(w, h, picture(w, h), 0, 0, format);
  auto target = host::RenderTarget::create(w, h, format);
  std::vector<double> ms;
  for (int f = 0; f < frames + 10; ++f) {
    inst->setTime(f / 60.0);
    const auto start = std::chrono::steady_clock::now();
    if (inst->process(&input, *target) != FF_SUCCESS) return -1.0;
    glFinish();
    const std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - start;
    if (f >= 10) ms.push_back(d.count());
  }
  host::deleteInputTexture(input);
  return *std::min_element(ms.begin(), ms.end());
}

}  // namespace

int main(int argc, char** argv) {
  int w = 1920, h = 1080, frames = 30;
  cli::CommandLine line("orv_float_host_bench",
                        R"(The frame time of each full-size path of the picture (stabilised input, motion
reveal, reduced render, debris source) in a host that works in 8 bits and in
one that works in 16-bit float, at one size. ORV_PLUGIN picks the plugin.)",
                        {"orv_float_host_bench [WxH] [FRAMES]"});
  CLI::App& app = line.app();
  cli::addSize(app, "SIZE", w, h, 16, 8192, "the frame's size (default 1920x1080)");
  cli::addNumber(app, "FRAMES", frames, 3, 100000, "N", "frames per path, the quickest counted (default 30)");
  if (std::optional<int> done = line.parse(argc, argv)) return *done;
  std::string error;
  auto context = host::GLContext::create(4, 1, &error);
  if (!context) {
    std::fprintf(stderr, "orv_float_host_bench: %s\n", error.c_str());
    return 1;
  }
  const std::string path = std::getenv("ORV_PLUGIN") ? std::getenv("ORV_PLUGIN") : ORV_DEFAULT_PLUGIN;
  auto lib = host::PluginLibrary::load(path, &error);
  if (!lib || !lib->initialise()) {
    std::fprintf(stderr, "orv_float_host_bench: cannot load %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  std::printf("%s\n%dx%d, quickest of %d frames (ms)\n%-30s %10s %10s\n", path.c_str(), w, h, frames, "path",
              "RGBA8", "RGBA16F");
  for (const Path& p : kPaths)
    std::printf("%-30s %10.1f %10.1f\n", p.name, quickestFrameMs(*lib, p, GL_RGBA8, w, h, frames),
                quickestFrameMs(*lib, p, GL_RGBA16F, w, h, frames));
  lib->deinitialise();
  return 0;
}
