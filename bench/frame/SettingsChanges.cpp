// --changes: a live show's settings changes at 640 x 360, each held for 60
// frames: per change, the builds started, calls that waited on an unfinished
// build, and the worst frame and 99th percentile against the steady median.
#include <GL/glew.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/Counters.h"
#include "bench/frame/BenchCore.h"
#include "bench/frame/Modes.h"

namespace bench {

namespace {

struct Change {
  std::string name;
  const char* param;
  const char* option;  // a label, or nullptr for `value`
  float value;
  int round;  // 2 for the second round of styles
};

std::vector<Change> changeScript() {
  std::vector<Change> script;
  for (int round = 1; round <= 2; ++round)
    for (const char* st : kStyles) script.push_back({std::string("Style ") + st, "Style", st, 0.0f, round});
  script.push_back({"Studio 3D 0.6", "Studio_3D", nullptr, 0.6f, 0});
  script.push_back({"Studio 3D 0", "Studio_3D", nullptr, 0.0f, 0});
  script.push_back({"Inertia 0", "Inertia", nullptr, 0.0f, 0});
  script.push_back({"Inertia 1", "Inertia", nullptr, 1.0f, 0});
  script.push_back({"Debris 1", "Debris", nullptr, 1.0f, 0});
  for (const char* m : {"Solid", "Sparks", "Solid", "Sparks"})
    script.push_back({std::string("Material ") + m, "Material", m, 0.0f, 0});
  script.push_back({"Render Scale 50%", "Render_Scale", "50%", 0.0f, 0});
  script.push_back({"Render Scale Auto", "Render_Scale", "Auto", 0.0f, 0});
  return script;
}

}  // namespace

int runChanges(const host::PluginLibrary& lib) {
  const int w = 640, h = 360, hold = 60;
  auto target = host::RenderTarget::create(w, h, GL_RGBA8);
  const Inputs inputs(w, h, 8);
  auto inst = makeInstance(lib, w, h);
  if (!inst) return 1;
  hookGlew();
  double t = 0.0;
  int frame = 0;
  auto run = [&](int n) {
    std::vector<double> ms;
    for (int f = 0; f < n; ++f, ++frame, t += 1.0 / 60.0) {
      const double t0 = nowMs();
      inst->setTime(t);
      inst->process(&inputs[frame], *target);
      glFinish();
      ms.push_back(nowMs() - t0);
    }
    return ms;
  };
  run(90);  // start-up, warm-up and the default's own programs
  const Counts s0 = snapshot();
  const double median = percentile(run(120), 0.5);
  const Counts steady = snapshot() - s0;
  std::printf(
      "settings changes at %dx%d, each held %d frames; steady median %.2f ms; steady per frame: "
      "%.2f allocs, %.2f GL objects, %.2f compiles, %.2f lookups\n",
      w, h, hold, median, steady.allocations / 120.0, steady.glObjects / 120.0, steady.compiles / 120.0,
      steady.lookups / 120.0);
  // worst/own: against the median of the change's own frames, which a shared
  // machine's load moves far less than the steady median taken minutes before.
  std::printf("%-22s %8s %6s %6s %9s %7s %7s %9s\n", "change", "compiles", "links", "waits", "worst ms", "worst/m",
              "p99/m", "worst/own");
  Counts total{};
  std::uint64_t round2Compiles = 0;
  double round2Worst = 0.0, round2WorstOwn = 0.0;
  for (const Change& c : changeScript()) {
    if (c.option)
      inst->setOption(c.param, c.option);
    else
      inst->setParam(c.param, c.value);
    const Counts c0 = snapshot();
    const std::vector<double> ms = run(hold);
    const Counts d = snapshot() - c0;
    const double worst = *std::max_element(ms.begin(), ms.end());
    std::printf("%-22s %8llu %6llu %6llu %9.1f %7.2f %7.2f %9.2f\n", c.name.c_str(),
                (unsigned long long)(d.compiles - d.links), (unsigned long long)d.links, (unsigned long long)d.waits,
                worst, worst / median, percentile(ms, 0.99) / median, worst / percentile(ms, 0.5));
    std::fflush(stdout);
    total.compiles += d.compiles - d.links;
    total.links += d.links;
    total.waits += d.waits;
    if (c.round == 2) {
      round2Compiles += d.compiles;
      round2Worst = std::max(round2Worst, worst / median);
      round2WorstOwn = std::max(round2WorstOwn, worst / percentile(ms, 0.5));
    }
  }
  std::printf(
      "total: %llu compiles, %llu links, %llu waits; second round of styles: %llu compiles+links, "
      "worst %.2f x steady median, %.2f x own median\n",
      (unsigned long long)total.compiles, (unsigned long long)total.links, (unsigned long long)total.waits,
      (unsigned long long)round2Compiles, round2Worst, round2WorstOwn);
  inst.reset();
  return 0;
}

}  // namespace bench
