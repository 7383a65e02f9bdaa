/*
 * Shared support for the benchmark modes, which create an instance and a ring of input textures,
 * drive frames with the host time stepped at 1/60 s, and time and summarise them. Failures are
 * reported on standard error with a uniform prefix, and the caller decides what to return.
 */
#include "bench/frame/BenchCore.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace bench {

std::vector<float> picture(int w, int h, int frame) {
  std::vector<float> px(std::size_t(w) * std::size_t(h) * 4);
  // The disc centre moves from 0.3 to 0.7 across 60 frames and then jumps back; for example, frame
  // 30 gives 0.5.
  const float cx = 0.3f + 0.4f * float(frame % 60) / 60.0f, cy = 0.5f, r = 0.2f;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float u = (x + 0.5f) / float(w), v = (y + 0.5f) / float(h);
      float* p = &px[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
      // Scaling dx by the aspect ratio keeps the disc round in pixels rather than in uv.
      const float dx = (u - cx) * float(w) / float(h), dy = v - cy;
      const bool inside = dx * dx + dy * dy < r * r;
      p[0] = inside ? 0.9f : 0.5f + 0.5f * std::sin(u * 40.0f);
      p[1] = inside ? 0.3f : v;
      p[2] = inside ? 0.2f : 0.5f + 0.5f * std::cos(v * 30.0f);
      p[3] = 1.0f;
    }
  return px;
}

Inputs::Inputs(int w, int h, int count, const Picture& make) {
  for (int i = 0; i < count; ++i)
    textures.push_back(host::makeInputTexture(w, h, make ? make(w, h, i) : picture(w, h, i * 7)));
}

Inputs::~Inputs() {
  for (auto& t : textures) host::deleteInputTexture(t);
}

std::unique_ptr<host::PluginInstance> makeInstance(const host::PluginLibrary& lib, int w, int h) {
  std::string error;
  auto instance = host::PluginInstance::create(lib, w, h, &error);
  if (!instance) fail("%s", error.c_str());
  return instance;
}

double playFrames(host::PluginInstance& instance, const Inputs& inputs, const host::RenderTarget& target, int n,
                  double t) {
  // Inputs wraps the frame number modulo its count, so n may exceed it.
  for (int f = 0; f < n; ++f, t += 1.0 / 60.0) {
    instance.setTime(t);
    instance.process(&inputs[f], target);
  }
  return t;
}

File openFile(const std::string& path, const char* mode) {
  File file(std::fopen(path.c_str(), mode), &std::fclose);
  if (!file) fail("cannot open %s", path.c_str());
  return file;
}

double nowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Taking v by value lets the sort leave the caller's samples untouched.
double percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  // Rounds to the nearest rank; with five values and q 0.5, this gives 2.5 truncated to 2, the
  // middle value. Needs at least one value.
  const std::size_t i = std::min(v.size() - 1, std::size_t(q * double(v.size() - 1) + 0.5));
  return v[i];
}

int fail(const char* format, ...) {
  std::fputs("orv_frame_bench: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  return 1;
}

}  // namespace bench
