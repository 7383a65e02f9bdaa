// --trace-allocations: where steady-state allocations come from, a
// backtrace for each in five frames after a warm-up.
#include "bench/Counters.h"
#include "bench/frame/BenchCore.h"
#include "bench/frame/Modes.h"

namespace bench {

int traceSteadyAllocations(const host::PluginLibrary& lib) {
  const int w = 160, h = 90;
  auto target = host::RenderTarget::create(w, h, GL_RGBA8);
  const Inputs inputs(w, h, 1);
  auto inst = makeInstance(lib, w, h);
  if (!inst) return 1;
  for (int f = 0; f < 45; ++f) {
    if (f == 40) traceAllocations(8);
    inst->setTime(f / 60.0);
    inst->process(&inputs[0], *target);
  }
  traceAllocations(0);
  return 0;
}

}  // namespace bench
