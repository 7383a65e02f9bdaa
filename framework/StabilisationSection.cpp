// Stabilisation section ("stab"): steadies the input's alpha over time and,
// when motion reveal is requested, updates the reveal field.
#include <algorithm>
#include <cmath>

#include "framework/FXBase.h"
#include "framework/PassPrograms.h"
#include "framework/PassUniforms.h"
#include "kit/ffglex/DebugGroup.h"
#include "kit/ffglex/ScopedBindings.h"
#include "pipeline/PassScope.h"
#include "pipeline/PassTiming.h"
#include "pipeline/PassUtil.h"

using namespace orv::uniforms;

namespace {

// Both members, or neither: a half-made pair counts as missing.
bool createPair(orv::TargetPair& pair, int w, int h, GLenum format, const char* label0, const char* label1) {
  // Releases first, so a pair recreated at a new size or format never keeps an old member beside a
  // new one.
  pair.release();
  if (pair.member[0].create(w, h, format, label0) && pair.member[1].create(w, h, format, label1)) {
    // Cleared so no undefined memory is ever read as history.
    pair.member[0].clear();
    pair.member[1].clear();
    return true;
  }
  // On failure the pair stays unallocated, so the size check below finds it missing and retries on
  // the next frame.
  pair.release();
  return false;
}
}  // namespace

void FXBase::runStabilisationSection(FrameInfo& f) {
  // Running also needs edge smoothing above 0.001 or a reveal request; clearing both flags on the
  // way out makes the next switch-on restart the warm counts.
  const bool runs = (f.personScope && f.edgeSmooth > 0.001f) || f.revealRequested;
  if (!runs) {
    stab.wasOn = false;
    stab.revealWasOn = false;
    return;
  }
  ffglex::ScopedDebugGroup group("stabilise");
  // Warm counts go back to 2 whenever the history is stale: on first switch-on, on a newly
  // requested reveal, and after reallocation.
  if (!stab.wasOn) stab.stabilisedWarm = stab.revealWarm = 2;
  if (f.revealRequested && !stab.revealWasOn) stab.revealWarm = 2;
  stab.wasOn = true;
  stab.revealWasOn = f.revealRequested;

  // At reduced scale the targets shrink to the render size, e.g. allocated 1920 with scale 0.5 and
  // rw 960 gives sw 960.
  int sw = std::max(1, f.allocatedWidth), sh = std::max(1, f.allocatedHeight);
  if (f.scale < 0.999f) {
    sw = std::min(sw, f.rw);
    sh = std::min(sh, f.rh);
  }

  // A host that switches between 8-bit and float input gets targets of the new format, as after a resize.
  if (sw != stab.size[0] || sh != stab.size[1] || !stab.stabilised.allocated() ||
      stab.stabilised.member[0].format() != f.pictureFormat) {
    const bool ok = createPair(stab.stabilised, sw, sh, f.pictureFormat, "Stabilised0", "Stabilised1");
    // The reveal pair must match the stabilised size, so it is dropped here and recreated below
    // the next time reveal runs.
    stab.revealPair.release();
    stab.size[0] = sw;
    stab.size[1] = sh;
    stab.stabilisedWarm = stab.revealWarm = 2;
    // Without targets the frame keeps its unstabilised input, since f.frameInput is left
    // untouched.
    if (!ok) {
      orv::setViewport(f.viewport);
      return;
    }
  }

  if (f.revealRequested) {
    readyOnNeed(stab.reveal, orv::passProgramText(orv::PassProgram::Reveal),
                orv::passProgramLabel(orv::PassProgram::Reveal), stab.revealFailed);
    // The result of createPair is not checked here; revealRuns requires the pair to be allocated
    // instead.
    if (stab.reveal.IsReady() && !stab.revealPair.member[0].allocated()) {
      createPair(stab.revealPair, sw, sh, f.pictureFormat, "Reveal0", "Reveal1");
      stab.revealWarm = 2;
    }
  }
  const bool revealRuns =
      f.revealRequested && motionRevealOn && stab.reveal.IsReady() && stab.revealPair.allocated();

  // Stabilisation pass.
  const int oldIndex = stab.stabilised.index;
  {
    ffglex::ScopedFBORestore restore;
    orv::PassScope pass(stab.program, kStabilise);
    pass.target(stab.stabilised.other().framebuffer(), sw, sh);
    pass.sampler(kStabilise["inputTexture"], f.inputTexture);
    pass.sampler(kStabilise["prevTex"], stab.stabilised.current().texture());
    // For example, smoothKeep 0.8 gives amin 0.2.
    pass.u.Set(kStabilise["amin"], 1.0f - f.smoothKeep);
    pass.u.Set(kStabilise["warm"], orv::warmFlag(stab.stabilisedWarm));
    drawQuad();
  }
  orv::markPassTiming("stabilise");
  stab.stabilised.flip();
  orv::countDown(stab.stabilisedWarm);
  f.frameInput = stab.stabilised.current().texture();

  if (revealRuns) {
    const float sens = valueOr(refs.motionSens, 0.6f);
    const float decay = valueOr(refs.motionDecay, 0.92f);
    {
      ffglex::ScopedFBORestore restore;
      orv::PassScope pass(stab.reveal, kReveal);
      pass.target(stab.revealPair.other().framebuffer(), sw, sh);
      pass.sampler(kReveal["curTex"], stab.stabilised.current().texture());
      pass.sampler(kReveal["prevTex"], stab.stabilised.member[oldIndex].texture());
      pass.sampler(kReveal["histTex"], stab.revealPair.current().texture());
      // sens 0 gives a threshold of 0.14, sens 1 gives 0.03, and the default 0.6 gives 0.074.
      pass.u.Set(kReveal["thr"], 0.14f - 0.11f * sens);
      pass.u.Set(kReveal["decay"], orv::trailDecay(decay, fields.frameInterval));
      // Only set once both warm counts have dropped below 1, so neither history is used while
      // still stale.
      pass.u.Set(kReveal["warm"], (stab.revealWarm < 1 && stab.stabilisedWarm < 1) ? 1.0f : 0.0f);
      drawQuad();
    }
    orv::markPassTiming("reveal");
    stab.revealPair.flip();
    orv::countDown(stab.revealWarm);
  }
  orv::setViewport(f.viewport);
}
