// The frame table: what a frame of the real plugin costs on this machine,
// measured through our headless host, beside a yardstick: a bare single-pass
// fluted-glass shader (five samples of three reads, like the glass effect)
// drawn by the benchmark itself on the same context. Absolute times on a
// shared software rasteriser move from run to run; the ratios are the figure.
// The "(floor)" row is the yardstick plus the reads every default frame's main
// pass must make besides the glass's own, the least any build of it can cost.
//
// Section times come from the plugin's own GPU pass timing (FX_PASS_TIMES),
// whose lines the benchmark reads from its standard error.
#include <GL/glew.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "bench/Counters.h"
#include "bench/frame/BenchCore.h"
#include "bench/frame/Modes.h"
#include "bench/frame/PassTimes.h"
#include "bench/frame/Yardstick.h"

namespace bench {

namespace {

struct Variant {
  const char* name;
  void (*configure)(host::PluginInstance&);
};

// Start-up: the first instance on the context, its first frame, then a second instance.
int measureStartUp(const host::PluginLibrary& lib) {
  const int w = 1920, h = 1080;
  auto target = host::RenderTarget::create(w, h, GL_RGBA8);
  const Inputs inputs(w, h, 1);
  const host::InputTexture& in = inputs[0];
  glFinish();
  const double t0 = nowMs();
  auto first = makeInstance(lib, w, h);
  if (!first) return 1;
  const double tInst = nowMs();
  first->setTime(0.0);
  first->process(&in, *target);
  glFinish();
  const double tFirst = nowMs();
  hookGlew();  // the plugin has initialised GLEW by now
  const Counts before = snapshot();
  const double t1 = nowMs();
  auto second = makeInstance(lib, w, h);
  if (!second) return 1;
  second->setTime(0.0);
  second->process(&in, *target);
  glFinish();
  const double tSecond = nowMs();
  const Counts c = snapshot() - before;
  std::printf(
      "start-up at 1920x1080: instantiate %.0f ms, first frame %.0f ms (total %.0f ms); "
      "second instance + first frame %.0f ms, %llu compiles/links\n",
      tInst - t0, tFirst - tInst, tFirst - t0, tSecond - t1, (unsigned long long)c.compiles);
  second.reset();
  first.reset();
  return 0;
}

}  // namespace

int runFrameTable(const host::PluginLibrary& lib, int frames, int maxSizes, int maxVariants) {
  if (measureStartUp(lib) != 0) return 1;
  std::string error;

  // The plugin low-passes the displacement per pixel up to 4 million output pixels.
  Yardstick yard(0), floorNine(9), floorOne(1);
  if (!yard.build() || !floorNine.build() || !floorOne.build()) return fail("the yardstick shader does not build");
  const Variant variants[] = {
      {"default", [](host::PluginInstance&) {}},
      {"inertia 0", [](host::PluginInstance& i) { i.setParam("Inertia", 0.0f); }},
      {"debris Solid 1",
       [](host::PluginInstance& i) {
         i.setOption("Material", "Solid");
         i.setParam("Debris", 1.0f);
       }},
      {"render 50%", [](host::PluginInstance& i) { i.setOption("Render_Scale", "50%"); }},
      {"person", [](host::PluginInstance& i) { i.setOption("Scope", "Person"); }},
      {"motion", [](host::PluginInstance& i) { i.setOption("Motion_Mode", "Motion"); }},
  };
  const int sizes[][2] = {{1280, 720}, {1920, 1080}, {3840, 2160}};

  PassTimes capture;
  // lookup: by GL (glGetUniformLocation) + by name in the plugin's location cache.
  std::printf("%-11s %-15s %9s %9s %8s %8s %8s %8s %8s %9s | per frame: %6s %6s %6s %11s %7s\n", "size", "variant",
              "frame ms", "yard ms", "ratio", "stab", "fields", "main", "blit", "debris", "allocs", "GLobjs", "compil",
              "lookup gl+n", "GLcalls");
  for (int s = 0; s < maxSizes && s < int(std::size(sizes)); ++s) {
    const int w = sizes[s][0], h = sizes[s][1];
    auto target = host::RenderTarget::create(w, h, GL_RGBA8);
    const Inputs inputs(w, h, 8);

    // Yardstick: the same number of frames on the same context. Every frame,
    // the yardstick's and the plugin's, is finished before the next starts:
    // llvmpipe drops an opaque full-screen draw that a later one in the same
    // batch covers, so unfinished back-to-back yardstick frames were mostly
    // never shaded (about a fifth of the finished cost at 1920 x 1080).
    auto timeShader = [&](const Yardstick& shader) {
      for (int f = 0; f < 3; ++f) shader.draw(inputs[0], target->framebuffer(), w, h);
      glFinish();
      const double start = nowMs();
      for (int f = 0; f < frames; ++f) {
        shader.draw(inputs[f], target->framebuffer(), w, h);
        glFinish();
      }
      return (nowMs() - start) / frames;
    };
    const double yardMs = timeShader(yard);
    const double floorMs = timeShader(double(w) * double(h) > 4000000.0 ? floorOne : floorNine);
    std::printf("%5dx%-5d %-15s %9.2f %9.2f %8.2f\n", w, h, "(floor)", floorMs, yardMs, floorMs / yardMs);

    for (int vi = 0; vi < maxVariants && vi < int(std::size(variants)); ++vi) {
      const Variant& v = variants[vi];
      if (const char* only = std::getenv("ORV_BENCH_VARIANT"); only && !std::strstr(v.name, only)) continue;
      auto instance = host::PluginInstance::create(lib, w, h, &error);
      if (!instance) {
        capture.restore();
        return fail("%s", error.c_str());
      }
      v.configure(*instance);
      // Warm-up: programs built on first need, warm-up counters, a full report, and the
      // specialised main program, which waits for its settings to hold for 24 frames.
      double t = playFrames(*instance, inputs, *target, 30, 0.0);
      glFinish();
      capture.clear();
      const Counts c0 = snapshot();
      const double t0 = nowMs();
      for (int f = 0; f < frames; ++f, t += 1.0 / 60.0) {
        instance->setTime(t);
        instance->process(&inputs[f], *target);
        glFinish();
      }
      const double frameMs = (nowMs() - t0) / frames;
      const Counts c = snapshot() - c0;
      const std::vector<double> sec = capture.lastLine();
      auto per = [&](std::uint64_t n) { return double(n) / frames; };
      // The host's own process() adds 3 GL calls per frame (bind, viewport, unbind).
      char lookups[32];
      std::snprintf(lookups, sizeof lookups, "%.1f+%.1f", per(c.lookups), per(c.nameHashes));
      std::printf("%5dx%-5d %-15s %9.2f %9.2f %8.2f %8.2f %8.2f %8.2f %8.2f %9.2f | %16.1f %6.1f %6.1f %11s %7.1f\n", w,
                  h, v.name, frameMs, yardMs, frameMs / yardMs, sec[0], sec[1], sec[5], sec[6], sec[7],
                  per(c.allocations), per(c.glObjects), per(c.compiles), lookups, per(c.glCalls));
      std::fflush(stdout);
    }
  }
  capture.restore();
  return 0;
}

}  // namespace bench
