// --alternate OTHER.so [PAIRS]
// Two builds of the plugin in one process, frame for frame: the library this
// benchmark loads (A) and another (B), one instance each at the same size,
// drawing alternately, each frame finished before the next starts. A loaded
// machine slows both alike, which separate runs minutes apart cannot promise.
// Prints each one's median frame and the median of the per-pair ratios B / A.
#include <cstdio>
#include <vector>

#include "bench/frame/BenchCore.h"
#include "bench/frame/Modes.h"

namespace bench {

int runAlternating(const host::PluginLibrary& a, const host::PluginLibrary& b, int w, int h, int pairs) {
  auto target = host::RenderTarget::create(w, h, GL_RGBA8);
  const Inputs inputs(w, h, 8);
  auto ia = makeInstance(a, w, h);
  auto ib = ia ? makeInstance(b, w, h) : nullptr;
  if (!ia || !ib) return 1;
  double t = 0.0;
  auto frame = [&](host::PluginInstance& inst, int f) {
    inst.setTime(t);
    const double start = nowMs();
    const FFResult r = inst.process(&inputs[f], *target);
    glFinish();
    return r == FF_SUCCESS ? nowMs() - start : -1.0;
  };
  // Warm-up: first-need programs, the held specialised main program, warm fields.
  for (int f = 0; f < 45; ++f, t += 1.0 / 60.0) {
    frame(*ia, f);
    frame(*ib, f);
  }
  std::vector<double> ta, tb, ratio;
  for (int f = 0; f < pairs; ++f, t += 1.0 / 60.0) {
    // Which goes first alternates too, so neither always follows the other's frame.
    const double x = f % 2 ? frame(*ib, f) : frame(*ia, f);
    const double y = f % 2 ? frame(*ia, f) : frame(*ib, f);
    const double msA = f % 2 ? y : x, msB = f % 2 ? x : y;
    if (msA <= 0.0 || msB <= 0.0) return fail("a frame failed");
    ta.push_back(msA);
    tb.push_back(msB);
    ratio.push_back(msB / msA);
  }
  std::printf(
      "%5dx%-5d %4d pairs: A median %8.2f ms, B median %8.2f ms, B/A of medians %.3f, "
      "median of pair ratios %.3f (quartiles %.3f-%.3f)\n",
      w, h, pairs, percentile(ta, 0.5), percentile(tb, 0.5), percentile(tb, 0.5) / percentile(ta, 0.5),
      percentile(ratio, 0.5), percentile(ratio, 0.25), percentile(ratio, 0.75));
  std::fflush(stdout);
  ib.reset();
  ia.reset();
  return 0;
}

}  // namespace bench
