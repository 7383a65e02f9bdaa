// --debris-show [FRAMES [W H [BLOCK]]] [NAME=VALUE]...
// A long show of Digital debris through plugMain, at a tiny size so that the
// 22,500 frames of 25 minutes of debris clock fit in a sitting: host time in
// steps of 1/15 s (the debris clock's largest step), no pacing, every frame
// read back and hashed. A swinging figure (60 pictures) makes the body the
// debris spawns from; the input repeats every 60 frames, so a frame that
// equals the one 60 frames before it means the debris drew nothing new. Per
// block: distinct pictures, frames equal to the last one and to the one 60
// back, pixels that differ from 60 back, failed frames and GL errors.
// Further settings as NAME=VALUE (a number sets a parameter, else an option).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/frame/BenchCore.h"
#include "bench/frame/Modes.h"
#include "host/GLErrors.h"

namespace bench {

namespace {

// A figure for the debris to come off: an opaque textured block on a clear
// background (the default Mask_Source keys on alpha), swinging across the
// frame and back once per `period` frames.
std::vector<float> swingingFigure(int w, int h, int frame, int period) {
  std::vector<float> px(std::size_t(w) * std::size_t(h) * 4, 0.0f);
  const float cx = 0.5f + 0.3f * std::sin(6.2831853f * float(frame) / float(period)), half = 0.18f;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float u = (x + 0.5f) / float(w), v = (y + 0.5f) / float(h);
      if (std::fabs(u - cx) > half) continue;
      float* p = &px[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
      p[0] = 0.5f + 0.5f * std::sin(u * 40.0f), p[1] = v, p[2] = 0.5f + 0.5f * std::cos(v * 30.0f), p[3] = 1.0f;
    }
  return px;
}

}  // namespace

int runDebrisShow(const host::PluginLibrary& lib, int frames, int w, int h, int block,
                  const std::vector<std::string>& settings) {
  auto inst = makeInstance(lib, w, h);
  if (!inst) return 1;
  if (!inst->setOption("Material", "Digital") || !inst->setParam("Debris", 1.0f))
    return fail("no Material Digital / Debris");
  for (const std::string& o : settings) {
    const std::size_t eq = o.find('=');
    const std::string name = o.substr(0, eq), value = eq == std::string::npos ? "" : o.substr(eq + 1);
    char* end = nullptr;
    const float number = std::strtof(value.c_str(), &end);
    const bool set =
        end && *end == '\0' && end != value.c_str() ? inst->setParam(name, number) : inst->setOption(name, value);
    if (!set) return fail("cannot set %s", o.c_str());
  }
  constexpr int kPeriod = 60;
  const Inputs inputs(w, h, kPeriod, [](int pw, int ph, int f) { return swingingFigure(pw, ph, f, kPeriod); });
  auto target = host::RenderTarget::create(w, h, GL_RGBA8);
  const std::size_t bytes = std::size_t(w) * std::size_t(h) * 4;
  std::vector<std::vector<std::uint8_t>> ring(kPeriod, std::vector<std::uint8_t>(bytes, 0));
  std::vector<std::uint64_t> ringHash(kPeriod, 0);
  std::vector<std::uint64_t> blockHashes;
  blockHashes.reserve(std::size_t(block));
  auto fnv = [](const std::vector<std::uint8_t>& b) {
    std::uint64_t x = 1469598103934665603ull;
    for (std::uint8_t c : b) x = (x ^ c) * 1099511628211ull;
    return x;
  };
  // The debris clock by the plugin's rule: 1/60 s on the first frame (no
  // previous host time), then the host step as a float, capped at 1/15 s.
  double debrisClock = 0.0;
  const float step = std::clamp(float(1.0 / 15.0), 1.0f / 240.0f, 1.0f / 15.0f);
  unsigned long failed = 0, blockFailed = 0;
  const unsigned long errors0 = host::glErrorCount();
  unsigned long blockErrors0 = errors0;
  int sameAsLast = 0, sameAs60 = 0;
  double diffPixels = 0.0;
  int minDiff = 1 << 30;
  std::uint64_t lastHash = 0;
  std::printf("debris show at %dx%d, Material Digital, Debris 1", w, h);
  for (const std::string& o : settings) std::printf(", %s", o.c_str());
  std::printf(", host time step 1/15 s, %d frames\n", frames);
  std::printf("%8s %10s %9s %9s %8s %8s %9s %9s %7s %7s %6s\n", "frames", "debris s", "wall s", "ms/frame", "distinct",
              "=last", "=60 back", "px!=60bk", "min px", "failed", "GLerr");
  std::fflush(stdout);
  const double t0 = nowMs();
  double tBlock = t0;
  for (int f = 0; f < frames; ++f) {
    inst->setTime(double(f) / 15.0);
    if (inst->process(&inputs[f], *target) != FF_SUCCESS) ++failed, ++blockFailed;
    debrisClock += f == 0 ? double(1.0f / 60.0f) : double(step);
    std::vector<std::uint8_t>& px = ring[std::size_t(f % kPeriod)];
    const std::vector<std::uint8_t> now = target->readRGBA8();
    const std::uint64_t hsh = fnv(now);
    if (f >= kPeriod) {
      int diff = 0;
      for (std::size_t i = 0; i < bytes; i += 4)
        diff +=
            (now[i] != px[i] || now[i + 1] != px[i + 1] || now[i + 2] != px[i + 2] || now[i + 3] != px[i + 3]) ? 1 : 0;
      diffPixels += diff;
      minDiff = std::min(minDiff, diff);
      sameAs60 += hsh == ringHash[std::size_t(f % kPeriod)] ? 1 : 0;
    }
    sameAsLast += f > 0 && hsh == lastHash ? 1 : 0;
    lastHash = hsh;
    px = now;
    ringHash[std::size_t(f % kPeriod)] = hsh;
    blockHashes.push_back(hsh);
    if ((f + 1) % block == 0 || f + 1 == frames) {
      std::sort(blockHashes.begin(), blockHashes.end());
      const long distinct = std::unique(blockHashes.begin(), blockHashes.end()) - blockHashes.begin();
      const double tNow = nowMs();
      const int n = int(blockHashes.size());
      std::printf("%8d %10.2f %9.1f %9.2f %8ld %8d %9d %9.1f %7d %7lu %6lu\n", f + 1, debrisClock, (tNow - t0) / 1000.0,
                  (tNow - tBlock) / n, distinct, sameAsLast, sameAs60, diffPixels / n,
                  minDiff == (1 << 30) ? -1 : minDiff, blockFailed, host::glErrorCount() - blockErrors0);
      std::fflush(stdout);
      blockHashes.clear();
      sameAsLast = sameAs60 = 0;
      diffPixels = 0.0;
      minDiff = 1 << 30;
      blockFailed = 0;
      blockErrors0 = host::glErrorCount();
      tBlock = tNow;
    }
  }
  const double wall = (nowMs() - t0) / 1000.0;
  const unsigned long errors = host::glErrorCount() - errors0;
  std::printf("total: %d frames, debris clock %.2f s, wall %.1f s (%.2f ms/frame), %lu failed frames, %lu GL errors\n",
              frames, debrisClock, wall, wall * 1000.0 / frames, failed, errors);
  inst.reset();
  return failed == 0 && errors == 0 ? 0 : 1;
}

}  // namespace bench
