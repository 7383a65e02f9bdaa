// The effect's own sections: history (echoes), pre-pass, state passes, the
// main pass and the blit that brings a reduced render up to the host size.
#include <algorithm>
#include <cmath>

#include "framework/FXBase.h"
#include "framework/PassPrograms.h"
#include "framework/PassUniforms.h"
#include "kit/ffglex/DebugGroup.h"
#include "kit/ffglex/ScopedBindings.h"
#include "pipeline/PassScope.h"
#include "pipeline/PassUtil.h"
#include "pipeline/SizeRules.h"

using namespace orv::uniforms;

namespace {
// These bound the state pass's time step to between 240 and 15 frames per second. kMaxInterval
// also caps each step of the main pass's played time.
constexpr float kMinInterval = 1.0f / 240.0f;
constexpr float kMaxInterval = 1.0f / 15.0f;
// The first seconds of a show compile nothing beyond what they draw (a test or
// a short render never builds variants it will not use); a show's later
// changes of Style find their variants ready.
constexpr double kPrepareAfterSeconds = 3.0;

}  // namespace

void FXBase::runHistorySection(const FrameInfo& f) {
  ffglex::ScopedDebugGroup group("echoes");
  const int n = echoCount;
  const orv::Size size = orv::echoSize(f.viewport[2], f.viewport[3], echoScale);
  bool recreated = false;
  // The slots are rebuilt when the size changes, when the first slot is missing or when the
  // picture format differs; every slot is released first, so the set never mixes sizes.
  if (!(size.width == echoes.size[0] && size.height == echoes.size[1] && echoes.slots[0].allocated() &&
        echoes.slots[0].format() == f.pictureFormat)) {
    for (orv::OffscreenTarget& slot : echoes.slots) slot.release();
    bool ok = true;
    // Only the first n slots are created, and the loop stops at the first failure.
    for (int i = 0; i < n && ok; ++i) ok = echoes.slots[i].create(size.width, size.height, f.pictureFormat, "EchoSlot");
    echoes.size[0] = ok ? size.width : 0;
    echoes.size[1] = ok ? size.height : 0;
    // On failure every slot is released and the size is set to zero. The check below then skips
    // capturing, and runMainSection skips binding echoes.
    if (!ok)
      for (orv::OffscreenTarget& slot : echoes.slots) slot.release();
    recreated = true;
  }
  const double now = hostTime;
  // Every slot is refilled after re-creation, on the first capture, when host time runs backwards
  // or after a gap of more than 1.5 s, so no echo shows a picture from before the break.
  const bool refill = recreated || echoes.lastCaptureTime < 0.0 || now < echoes.lastCaptureTime || now > echoes.lastCaptureTime + 1.5;
  double delay = echoInterval;
  // The Delay parameter, when present, replaces echoInterval, with a floor of 0.02 s.
  if (refs.delay) delay = refs.delay->GetValue() > 0.02f ? refs.delay->GetValue() : 0.02f;
  if (echoes.size[0] == 0) return;
  // At most one capture is made per delay, and between captures the slots keep their pictures.
  if (!refill && now - echoes.lastCaptureTime < delay) return;

  {
    ffglex::ScopedFBORestore restore;
    orv::PassScope pass(echoes.copy, kCopy);
    pass.sampler(kCopy["inputTexture"], f.frameInput);
    pass.u.Set(kCopy["maxUV"], f.maxUV[0], f.maxUV[1]);
    auto capture = [&](int slot) {
      pass.target(echoes.slots[slot].framebuffer(), echoes.size[0], echoes.size[1]);
      drawQuad();
      echoes.captureTime[slot] = now;
    };
    if (refill) {
      for (int i = 0; i < n; ++i) capture(i);
      // After a refill every slot holds the same frame, so writing can start again at slot 0.
      echoes.writeIndex = 0;
    } else {
      capture(echoes.writeIndex);
      // Otherwise only one slot is overwritten and writeIndex moves round the ring; with n = 3 the
      // writes go 0, 1, 2, 0.
      echoes.writeIndex = (echoes.writeIndex + 1) % n;
    }
  }
  // This is not updated on the early returns above, so the delay is counted from the last real
  // capture.
  echoes.lastCaptureTime = now;
  orv::setViewport(f.viewport);
}

void FXBase::runPreSection(const FrameInfo& f) {
  ffglex::ScopedDebugGroup group("pre");
  orv::PreSizeInput in;
  in.rw = f.rw;
  in.rh = f.rh;
  in.unclampedRenderHeight = f.rhRaw;
  in.preScale = preScale;
  in.prePixelCap = prePixelCap;
  in.fixedWidth = preFixedSize[0];
  in.fixedHeight = preFixedSize[1];
  const orv::Size size = orv::preSize(in);
  // A fixed pre size gets a 32-bit float target and a scaled one gets a 16-bit target. Switching
  // between them changes the format and forces the target to be re-created below.
  const GLenum format = preFixedSize[0] > 0 ? GL_RGBA32F : GL_RGBA16F;
  if (size.width != pre.size[0] || size.height != pre.size[1] || !pre.target.allocated() ||
      pre.target.format() != format) {
    pre.target.release();
    if (pre.target.create(size.width, size.height, format, "PreTarget")) {
      pre.size[0] = size.width;
      pre.size[1] = size.height;
    } else {
      // A failed create leaves the target unallocated, so the pass is skipped and the next frame
      // tries again.
      pre.size[0] = pre.size[1] = 0;
    }
  }
  if (!pre.target.allocated()) return;

  {
    ffglex::ScopedFBORestore restore;
    orv::PassScope pass(pre.program, kPre);
    pass.target(pre.target.framebuffer(), pre.size[0], pre.size[1]);
    // The defaults and parameters are sent here by hand, as they are for the state program and a
    // main variant.
    SendDefaultUniforms(pre.program);
    SendParams(pre.program);
    const ffglex::UniformSlots& u = pass.u;
    u.Set(kPre["resolution"], float(f.rw), float(f.rh));
    pass.sampler(kPre["inputTexture"], ffglex::kUnitInput, f.frameInput);
    pass.sampler(kPre["maskField"], ffglex::kUnitMask, fields.maskHistoryPair.current().texture());
    pass.sampler(kPre["physField"], ffglex::kUnitPhysics, fields.physicsPair.current().texture());
    u.Set(kPre["maxUV"], f.maxUV[0], f.maxUV[1]);
    u.Set(kPre["fieldTexel"], f.fieldTexel[0], f.fieldTexel[1]);
    u.Set(kPre["beatClock"], mainPass.beatClock(barPhase));
    u.Set(kPre["preTexel"], 1.0f / float(pre.size[0]), 1.0f / float(pre.size[1]));
    if (motionFieldOn) pass.sampler(kPre["motionField"], ffglex::kUnitMotion, fields.motionPair.current().texture());
    drawQuad();
  }
  orv::setViewport(f.viewport);
}

void FXBase::runStateSection(const FrameInfo& f) {
  ffglex::ScopedDebugGroup group("state");
  const orv::Size size = orv::stateSize(f.viewport[2], f.viewport[3], stateScale);
  bool recreated = false;
  // The pair is rebuilt on any size change or when its first member is missing.
  if (!(size.width == state.size[0] && size.height == state.size[1] && state.pair.member[0].allocated())) {
    state.pair.release();
    recreated = true;
    if (state.pair.member[0].create(size.width, size.height, GL_RGBA16F, "State0") &&
        state.pair.member[1].create(size.width, size.height, GL_RGBA16F, "State1")) {
      state.size[0] = size.width;
      state.size[1] = size.height;
      // Setting lastTime to -1 makes the check below treat the first frame on new targets as a
      // break.
      state.lastTime = -1.0;
    } else {
      state.pair.release();
      state.size[0] = state.size[1] = 0;
    }
  }
  const double now = hostTime;
  const double d = now - state.lastTime;
  // The step counts as continuous only with an earlier frame, time that did not run backwards, a
  // gap of at most 1 s and unchanged targets. For example, a 0.1 s gap is clamped to 1/15 s and a
  // 0.002 s gap to 1/240 s.
  const bool continuous = state.lastTime >= 0.0 && d >= 0.0 && d <= 1.0 && !recreated;
  if (continuous) {
    state.dt = std::clamp(float(d), kMinInterval, kMaxInterval);
  } else {
    // After a break the state starts over, with both members cleared and a nominal 60 fps step.
    state.dt = 1.0f / 60.0f;
    if (state.pair.allocated()) {
      state.pair.member[0].clear();
      state.pair.member[1].clear();
    }
  }
  state.lastTime = now;
  if (!state.pair.allocated()) {
    orv::setViewport(f.viewport);
    return;
  }

  {
    ffglex::ScopedFBORestore restore;
    orv::PassScope pass(state.program, kState);
    SendDefaultUniforms(state.program);
    SendParams(state.program);
    const ffglex::UniformSlots& u = pass.u;
    u.Set(kState["resolution"], float(f.viewport[2]), float(f.viewport[3]));
    pass.sampler(kState["inputTexture"], ffglex::kUnitInput, f.frameInput);
    pass.sampler(kState["maskField"], ffglex::kUnitMask, fields.maskHistoryPair.current().texture());
    pass.sampler(kState["physField"], ffglex::kUnitPhysics, fields.physicsPair.current().texture());
    u.SetInt(kState["stateTex"], ffglex::kUnitState);
    u.Set(kState["maxUV"], f.maxUV[0], f.maxUV[1]);
    u.Set(kState["fieldTexel"], f.fieldTexel[0], f.fieldTexel[1]);
    u.Set(kState["beatClock"], mainPass.beatClock(barPhase));
    u.Set(kState["stateTexel"], 1.0f / float(state.size[0]), 1.0f / float(state.size[1]));
    u.Set(kState["stateDt"], state.dt);
    if (motionFieldOn)
      pass.sampler(kState["motionField"], ffglex::kUnitMotion, fields.motionPair.current().texture());
    if (preOn && pre.target.allocated()) {
      pass.sampler(kState["preTex"], ffglex::kUnitPre, pre.target.texture());
      u.Set(kState["preTexel"], 1.0f / float(pre.size[0]), 1.0f / float(pre.size[1]));
    }
    // Each iteration reads current(), writes other() and then flips, so after the loop current()
    // holds the last result, which the main pass samples.
    for (int it = 0; it < stateIterations; ++it) {
      pass.target(state.pair.other().framebuffer(), state.size[0], state.size[1]);
      u.SetInt(kState["stateIter"], it);
      // The texture is rebound on every iteration because flip changes which texture is current.
      pass.bind(ffglex::kUnitState, state.pair.current().texture());
      drawQuad();
      state.pair.flip();
    }
  }
  orv::setViewport(f.viewport);
}

bool FXBase::runMainSection(const FrameInfo& f, bool& drewScaled) {
  ffglex::ScopedDebugGroup group("main");
  drewScaled = false;
  // If the debris targets cannot be made this frame, debris is off and the main pass takes the
  // reduced or direct route instead.
  const bool debrisOn =
      f.debrisRequested && ensureDebrisTargets(f.rw, f.rh, f.viewport[2], f.viewport[3], f.pictureFormat);

  const orv::OffscreenTarget* target = nullptr;
  if (debrisOn) {
    // With debris on, the main pass draws into the debris source at render size, and
    // runDebrisSection later draws to the host framebuffer, so no blit is needed even at reduced
    // scale.
    target = &debris.source->target;
  } else if (f.scale < 0.999f) {
    readyOnNeed(blit.program, orv::passProgramText(orv::PassProgram::Blit),
                orv::passProgramLabel(orv::PassProgram::Blit), blit.failed);
    if (blit.program.IsReady() && orv::acquireSharedTarget(blit.target, f.rw, f.rh, f.pictureFormat)) {
      target = &blit.target->target;
      blit.size[0] = f.rw;
      blit.size[1] = f.rh;
      drewScaled = true;
    } else {
      blit.size[0] = blit.size[1] = 0;
    }
  }

  ffglex::ScopedFBORestore restore;
  if (target) {
    glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer());
    glViewport(0, 0, f.rw, f.rh);
    // The shared offscreen target can hold older content, so it is cleared to transparent black
    // before drawing.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
  } else {
    orv::setViewport(f.viewport);
  }

  // The specialised program once it exists; the kit already fed the general one.
  const orv::MainVariants::Key key = mainPass.variants.keyFor(f.largeOutput);
  ffglex::FFGLShader* variant = mainPass.variants.select(key);
  // The first frame counts as zero time, and each later step is capped at 1/15 s, so a stalled
  // host adds little to played.
  const double step = mainPass.lastTime < 0.0 ? 0.0 : hostTime - mainPass.lastTime;
  mainPass.played += std::clamp(step, 0.0, double(kMaxInterval));
  mainPass.lastTime = hostTime;
  // Neighbouring variants are prepared only after kPrepareAfterSeconds of drawn time.
  if (mainPass.played >= kPrepareAfterSeconds) mainPass.variants.prepareNeighbours(key);
  ffglex::FFGLShader& program = variant ? *variant : shader;
  {
    orv::PassScope pass(program, kMain);
    const ffglex::UniformSlots& u = pass.u;
    if (variant) {
      SendDefaultUniforms(program);
      SendParams(program);
    }
    pass.sampler(kMain["inputTexture"], ffglex::kUnitInput, f.frameInput);
    u.Set(kMain["maxUV"], f.maxUV[0], f.maxUV[1]);
    u.Set(kMain["fieldTexel"], f.fieldTexel[0], f.fieldTexel[1]);
    // Resolution is sent only for an offscreen target; when drawing direct, the value already sent
    // with the default uniforms stays.
    if (target) u.Set(kMain["resolution"], float(f.rw), float(f.rh));
    pass.sampler(kMain["maskField"], ffglex::kUnitMask, fields.maskHistoryPair.current().texture());

    // A drop of more than half a bar means barPhase wrapped into a new bar; for example, 0.95
    // followed by 0.05 adds one to barCount.
    if (barPhase < mainPass.lastBarPhase - 0.5f) mainPass.barCount += 1;
    mainPass.lastBarPhase = barPhase;
    u.Set(kMain["beatClock"], mainPass.beatClock(barPhase));

    if (motionFieldOn)
      pass.sampler(kMain["motionField"], ffglex::kUnitMotion, fields.motionPair.current().texture());
    pass.sampler(kMain["physField"], ffglex::kUnitPhysics, fields.physicsPair.current().texture());
    if (genericInertiaOn) {
      if (f.largeOutput) pass.sampler(kMain["inertiaField"], ffglex::kUnitInertia, fields.inertiaField.texture());
      u.Set(kMain["fxInertiaPre"], f.largeOutput ? 1.0f : 0.0f);
    }
    if (motionRevealOn && stab.revealPair.allocated())
      pass.sampler(kMain["revealField"], ffglex::kUnitReveal, stab.revealPair.current().texture());
    if (echoCount > 0 && echoes.size[0] > 0) {
      const int n = echoCount;
      float age[4];
      for (int i = 0; i < 4; ++i) {
        // Echo i is the i-th most recent capture, counted back from writeIndex, and the double
        // modulo keeps negative values in range. With n = 2 and writeIndex 0, i = 0 gives slot 1,
        // and i = 1 to 3 all give slot 0, because i is capped at n - 1.
        const int e = (((echoes.writeIndex - 1 - std::min(i, n - 1)) % n) + n) % n;
        pass.sampler(kMain["echoTex0"] + i, ffglex::kUnitEcho0 + i, echoes.slots[e].texture());
        const double a = hostTime - echoes.captureTime[e];
        // The age is clamped at zero in case host time ran back since the capture.
        age[i] = a > 0.0 ? float(a) : 0.0f;
      }
      u.Set(kMain["echoAge"], age[0], age[1], age[2], age[3]);
      u.SetInt(kMain["echoCount"], n);
    }
    if (stateOn && state.pair.allocated()) {
      pass.sampler(kMain["stateTex"], ffglex::kUnitState, state.pair.current().texture());
      u.Set(kMain["stateTexel"], 1.0f / float(state.size[0]), 1.0f / float(state.size[1]));
      u.Set(kMain["stateDt"], state.dt);
    }
    if (preOn && pre.target.allocated()) {
      pass.sampler(kMain["preTex"], ffglex::kUnitPre, pre.target.texture());
      u.Set(kMain["preTexel"], 1.0f / float(pre.size[0]), 1.0f / float(pre.size[1]));
    }

    if (brandOn) OnBindBrand(program.GetGLID());
    // The effect's hook runs after every framework uniform is set, so its own values are the last
    // ones written.
    OnMainProgram(program);
    OnBeforeDraw();
    drawQuad();
    OnAfterDraw();
    if (brandOn) OnUnbindBrand();
  }
  // The framebuffer restore ends before the viewport reset, so the host's framebuffer is bound
  // again first.
  restore.EndScope();
  orv::setViewport(f.viewport);
  return debrisOn;
}

void FXBase::runBlitSection(const FrameInfo& f) {
  ffglex::ScopedDebugGroup group("blit");
  orv::setViewport(f.viewport);
  orv::PassScope pass(blit.program, kBlit);
  // The reduced target the main pass just filled is drawn over the whole host viewport.
  pass.sampler(kBlit["src"], blit.target->target.texture());
  drawQuad();
}
