// --instruction-frames N [W H]: steady frames for callgrind's instruction
// count (320 x 180 unless asked; bench/instructions.sh runs it): the plugin's
// and the yardstick's, each in its own function so callgrind can collect one
// at a time (--toggle-collect). LP_NUM_THREADS=0 keeps llvmpipe's shading on
// this thread, where callgrind sees it.
#include <GL/glew.h>

#include "bench/frame/BenchCore.h"
#include "bench/frame/Modes.h"
#include "bench/frame/Yardstick.h"

namespace bench {

namespace {

__attribute__((noinline)) void steadyPluginFrames(host::PluginInstance& inst, const host::InputTexture& in,
                                                  const host::RenderTarget& target, int n, double& t) {
  for (int f = 0; f < n; ++f, t += 1.0 / 60.0) {
    inst.setTime(t);
    inst.process(&in, target);
    glFinish();
  }
}
__attribute__((noinline)) void steadyYardstickFrames(const Yardstick& yard, const host::InputTexture& in,
                                                     const host::RenderTarget& target, int n) {
  for (int f = 0; f < n; ++f) {
    yard.draw(in, target.framebuffer(), target.width(), target.height());
    glFinish();
  }
}

}  // namespace

int runInstructionFrames(const host::PluginLibrary& lib, int n, int w, int h) {
  auto target = host::RenderTarget::create(w, h, GL_RGBA8);
  const Inputs inputs(w, h, 1);
  const host::InputTexture& in = inputs[0];
  auto inst = makeInstance(lib, w, h);
  if (!inst) return 1;
  Yardstick yard(0);
  if (!yard.build()) return fail("the yardstick shader does not build");
  double t = 0.0;
  for (int f = 0; f < 40; ++f, t += 1.0 / 60.0) {
    inst->setTime(t);
    inst->process(&in, *target);
  }
  yard.draw(in, target->framebuffer(), w, h);
  glFinish();
  steadyPluginFrames(*inst, in, *target, n, t);
  steadyYardstickFrames(yard, in, *target, n);
  inst.reset();
  return 0;
}

}  // namespace bench
