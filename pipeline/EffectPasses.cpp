// The effect's own sections: history (echoes), pre-pass, state passes, the
// main pass and the blit that brings a reduced render up to the host size.
#include <algorithm>
#include <cmath>

#include "framework/FXBase.h"
#include "kit/ffglex/ScopedBindings.h"
#include "orv_shaders.h"
#include "pipeline/PassUtil.h"
#include "pipeline/SizeRules.h"

namespace {
// The state step is kept between a 240 Hz and a 15 Hz frame.
constexpr float kMinInterval = 1.0f / 240.0f;
constexpr float kMaxInterval = 1.0f / 15.0f;
}  // namespace

void FXBase::runHistorySection(const FrameInfo& f) {
  const int n = echoCount;
  const orv::Size size = orv::echoSize(f.viewport[2], f.viewport[3], echoScale);
  bool recreated = false;
  // The slots are remade when the echo size changes or slot 0 is missing; all slots are released
  // first, and any failed creation releases them all again.
  if (!(size.width == echoSize[0] && size.height == echoSize[1] && echoSlots[0].allocated())) {
    for (orv::OffscreenTarget& slot : echoSlots) slot.release();
    bool ok = true;
    for (int i = 0; i < n && ok; ++i) ok = echoSlots[i].create(size.width, size.height, GL_RGBA8, "EchoSlot");
    // A zero echoSize marks "no echoes": this section then returns early and runMainSection skips
    // the echo textures.
    echoSize[0] = ok ? size.width : 0;
    echoSize[1] = ok ? size.height : 0;
    if (!ok)
      for (orv::OffscreenTarget& slot : echoSlots) slot.release();
    recreated = true;
  }
  const double now = hostTime;
  // Every slot gets the current frame when the slots are new, on the first capture, when the host
  // clock went back, or when it jumped more than 1.5 s ahead, so no slot shows an image from an
  // unrelated moment.
  const bool refill = recreated || lastCaptureTime < 0.0 || now < lastCaptureTime || now > lastCaptureTime + 1.5;
  double delay = echoInterval;
  // The delay parameter is floored at 0.02 s; a value of 0 gives 0.02.
  if (refs.delay) delay = refs.delay->GetValue() > 0.02f ? refs.delay->GetValue() : 0.02f;
  if (echoSize[0] == 0) return;
  // One capture per delay: with a delay of 0.25 and the last capture at 10.0, a frame at 10.2 is
  // skipped and one at 10.26 captures.
  if (!refill && now - lastCaptureTime < delay) return;

  {
    ffglex::ScopedFBORestore restore;
    copyProgram.Use();
    orv::bindUnit(0, f.frameInput);
    copyProgram.SetInt("inputTexture", 0);
    copyProgram.Set("maxUV", f.maxUV[0], f.maxUV[1]);
    // Copies the frame input into one slot and records its time, which is later used for the echo
    // ages.
    auto capture = [&](int slot) {
      glBindFramebuffer(GL_FRAMEBUFFER, echoSlots[slot].framebuffer());
      glViewport(0, 0, echoSize[0], echoSize[1]);
      drawQuad();
      captureTime[slot] = now;
    };
    if (refill) {
      for (int i = 0; i < n; ++i) capture(i);
      // After a refill all slots hold the same image, so writing restarts at slot 0.
      echoWriteIndex = 0;
    } else {
      capture(echoWriteIndex);
      // echoWriteIndex always names the next slot to overwrite, which is the oldest; the newest
      // sits just before it. With n = 3 the writes go 0, 1, 2, 0.
      echoWriteIndex = (echoWriteIndex + 1) % n;
    }
    orv::unbindUnits({0});
    glUseProgram(0);
  }
  lastCaptureTime = now;
  // The host viewport is put back for the sections that follow.
  orv::setViewport(f.viewport);
}

void FXBase::runPreSection(const FrameInfo& f) {
  orv::PreSizeInput in;
  in.rw = f.rw;
  in.rh = f.rh;
  in.unclampedRenderHeight = f.rhRaw;
  in.preScale = preScale;
  in.prePixelCap = prePixelCap;
  in.fixedWidth = preFixedSize[0];
  in.fixedHeight = preFixedSize[1];
  const orv::Size size = orv::preSize(in);
  // A fixed pre size selects a 32-bit float target, otherwise 16-bit; a change of format also
  // remakes the target.
  const GLenum format = preFixedSize[0] > 0 ? GL_RGBA32F : GL_RGBA16F;
  if (size.width != preSize[0] || size.height != preSize[1] || !preTarget.allocated() ||
      preTarget.format() != format) {
    preTarget.release();
    if (preTarget.create(size.width, size.height, format, "PreTarget")) {
      preSize[0] = size.width;
      preSize[1] = size.height;
    } else {
      // A failed creation zeroes preSize, and the pass is skipped while the target is missing.
      preSize[0] = preSize[1] = 0;
    }
  }
  if (!preTarget.allocated()) return;

  ffglex::ScopedFBOBinding bind(preTarget.framebuffer());
  glViewport(0, 0, preSize[0], preSize[1]);
  preProgram.Use();
  SendDefaultUniforms(preProgram);
  SendParams(preProgram);
  // Set after SendDefaultUniforms so that the reduced render size f.rw × f.rh replaces the host
  // viewport size.
  preProgram.Set("resolution", float(f.rw), float(f.rh));
  orv::bindUnit(0, f.frameInput);
  orv::bindUnit(1, maskHistoryPair.current().texture());
  orv::bindUnit(5, physicsPair.current().texture());
  preProgram.SetInt("inputTexture", 0);
  preProgram.SetInt("maskField", 1);
  preProgram.SetInt("physField", 5);
  preProgram.Set("maxUV", f.maxUV[0], f.maxUV[1]);
  preProgram.Set("fieldTexel", f.fieldTexel[0], f.fieldTexel[1]);
  // beatClock is the whole bars counted in runMainSection plus the phase within the current bar.
  preProgram.Set("beatClock", barCount + barPhase);
  preProgram.Set("preTexel", 1.0f / float(preSize[0]), 1.0f / float(preSize[1]));
  if (motionFieldOn) {
    orv::bindUnit(3, motionPair.current().texture());
    preProgram.SetInt("motionField", 3);
  }
  drawQuad();
  // Unit 3 is unbound even when the motion field is off, because unbinding an empty unit does no
  // harm.
  orv::unbindUnits({0, 1, 3, 5});
  glUseProgram(0);
  bind.EndScope();
  orv::setViewport(f.viewport);
}

void FXBase::runStateSection(const FrameInfo& f) {
  const orv::Size size = orv::stateSize(f.viewport[2], f.viewport[3], stateScale);
  bool recreated = false;
  // The state pair is remade on a size change. A successful creation sets lastStateTime to -1, so
  // the next step counts as discontinuous.
  if (!(size.width == stateSize[0] && size.height == stateSize[1] && statePair.member[0].allocated())) {
    statePair.release();
    recreated = true;
    if (statePair.member[0].create(size.width, size.height, GL_RGBA16F, "State0") &&
        statePair.member[1].create(size.width, size.height, GL_RGBA16F, "State1")) {
      stateSize[0] = size.width;
      stateSize[1] = size.height;
      lastStateTime = -1.0;
    } else {
      statePair.release();
      stateSize[0] = stateSize[1] = 0;
    }
  }
  const double now = hostTime;
  const double d = now - lastStateTime;
  // A step counts as continuous only with a previous time, a step from 0 to 1 s, and no
  // recreation. The step is then clamped, so 0.002 s becomes 1/240 and 0.2 s becomes 1/15.
  // Otherwise the step is 1/60 and both members are cleared, which restarts the state.
  const bool continuous = lastStateTime >= 0.0 && d >= 0.0 && d <= 1.0 && !recreated;
  if (continuous) {
    stateDt = std::clamp(float(d), kMinInterval, kMaxInterval);
  } else {
    stateDt = 1.0f / 60.0f;
    if (statePair.allocated()) {
      statePair.member[0].clear();
      statePair.member[1].clear();
    }
  }
  // Updated even when the pair is missing, so the timing stays current for the next frame.
  lastStateTime = now;
  if (!statePair.allocated()) {
    orv::setViewport(f.viewport);
    return;
  }

  {
    ffglex::ScopedFBORestore restore;
    stateProgram.Use();
    SendDefaultUniforms(stateProgram);
    SendParams(stateProgram);
    stateProgram.Set("resolution", float(f.viewport[2]), float(f.viewport[3]));
    orv::bindUnit(0, f.frameInput);
    orv::bindUnit(1, maskHistoryPair.current().texture());
    orv::bindUnit(5, physicsPair.current().texture());
    stateProgram.SetInt("inputTexture", 0);
    stateProgram.SetInt("maskField", 1);
    stateProgram.SetInt("physField", 5);
    // The texture on unit 8 is rebound for each iteration below, so that unit always holds the
    // latest result.
    stateProgram.SetInt("stateTex", 8);
    stateProgram.Set("maxUV", f.maxUV[0], f.maxUV[1]);
    stateProgram.Set("fieldTexel", f.fieldTexel[0], f.fieldTexel[1]);
    stateProgram.Set("beatClock", barCount + barPhase);
    stateProgram.Set("stateTexel", 1.0f / float(stateSize[0]), 1.0f / float(stateSize[1]));
    stateProgram.Set("stateDt", stateDt);
    if (motionFieldOn) {
      orv::bindUnit(3, motionPair.current().texture());
      stateProgram.SetInt("motionField", 3);
    }
    if (preOn && preTarget.allocated()) {
      orv::bindUnit(4, preTarget.texture());
      stateProgram.SetInt("preTex", 4);
      stateProgram.Set("preTexel", 1.0f / float(preSize[0]), 1.0f / float(preSize[1]));
    }
    // Each iteration reads current on unit 8, writes other, and then flips, so after the loop
    // current holds the newest state that the main pass reads. With zero iterations nothing is
    // drawn.
    for (int it = 0; it < stateIterations; ++it) {
      glBindFramebuffer(GL_FRAMEBUFFER, statePair.other().framebuffer());
      glViewport(0, 0, stateSize[0], stateSize[1]);
      stateProgram.SetInt("stateIter", it);
      orv::bindUnit(8, statePair.current().texture());
      drawQuad();
      statePair.flip();
    }
    orv::unbindUnits({0, 1, 3, 4, 5, 8});
    glUseProgram(0);
  }
  orv::setViewport(f.viewport);
}

// Draws into the debris source when debris is active, or into a shared reduced-size target when
// the scale is below 0.999 and a blit program exists, or else straight into the host framebuffer.
// It returns whether debris is active; drewScaled tells the caller that runBlitSection must
// follow.
bool FXBase::runMainSection(const FrameInfo& f, bool& drewScaled) {
  drewScaled = false;
  const float debris = valueOr(refs.debris, 0.0f);
  // material is rounded, so 0.4 counts as 0 and turns debris off; ensureDebrisTargets runs only
  // when both other conditions hold.
  const float material = std::round(valueOr(refs.material, 0.0f));
  const bool debrisOn = material != 0.0f && debris > 0.001f && ensureDebrisTargets(f.rw, f.rh);

  const orv::OffscreenTarget* target = nullptr;
  if (debrisOn) {
    target = &debrisSource->target;
  } else if (f.scale < 0.999f) {
    // The blit program is built at the first reduced render. A failed build is marked and never
    // retried, and those frames then draw at host size.
    if (!blitProgram.IsReady() && !blitProgramFailed) {
      if (!buildFullscreen(blitProgram, orv::shaders::passthrough_frag, "Blit")) blitProgramFailed = true;
    }
    if (blitProgram.IsReady() && orv::acquireSharedTarget(scaledTarget, f.rw, f.rh)) {
      target = &scaledTarget->target;
      scaledSize[0] = f.rw;
      scaledSize[1] = f.rh;
      drewScaled = true;
    } else {
      scaledSize[0] = scaledSize[1] = 0;
    }
  }

  ffglex::ScopedFBORestore restore;
  if (target) {
    glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer());
    glViewport(0, 0, f.rw, f.rh);
    // Offscreen targets start each frame as transparent black.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
  } else {
    orv::setViewport(f.viewport);
  }

  // The specialised program once it exists; the kit already fed the general one.
  ffglex::FFGLShader* variant = mainVariants.select(mainVariants.keyFor(f.largeOutput));
  ffglex::FFGLShader& program = variant ? *variant : shader;
  program.Use();
  if (variant) {
    SendDefaultUniforms(program);
    SendParams(program);
  }
  orv::bindUnit(0, f.frameInput);
  program.SetInt("inputTexture", 0);
  program.Set("maxUV", f.maxUV[0], f.maxUV[1]);
  program.Set("fieldTexel", f.fieldTexel[0], f.fieldTexel[1]);
  // The reduced size replaces the resolution uniform only offscreen; in the host framebuffer the
  // viewport size stays.
  if (target) program.Set("resolution", float(f.rw), float(f.rh));
  orv::bindUnit(1, maskHistoryPair.current().texture());
  program.SetInt("maskField", 1);

  // A drop in phase of more than half a bar counts as a new bar: 0.95 to 0.02 adds one, while a
  // jitter from 0.50 to 0.45 does not.
  if (barPhase < lastBarPhase - 0.5f) barCount += 1.0f;
  lastBarPhase = barPhase;
  program.Set("beatClock", barCount + barPhase);

  if (motionFieldOn) {
    orv::bindUnit(3, motionPair.current().texture());
    program.SetInt("motionField", 3);
  }
  orv::bindUnit(5, physicsPair.current().texture());
  program.SetInt("physField", 5);
  bool usedInertia = false;
  // The inertia field is read only for large output, the only case in which runFieldSection
  // smooths it.
  if (genericInertiaOn) {
    if (f.largeOutput) {
      orv::bindUnit(15, inertiaField.texture());
      program.SetInt("inertiaField", 15);
      program.Set("fxInertiaPre", 1.0f);
      usedInertia = true;
    } else {
      program.Set("fxInertiaPre", 0.0f);
    }
  }
  bool usedReveal = false;
  if (motionRevealOn && revealPair.allocated()) {
    orv::bindUnit(6, revealPair.current().texture());
    program.SetInt("revealField", 6);
    usedReveal = true;
  }
  bool usedEchoes = false;
  if (echoCount > 0 && echoSize[0] > 0) {
    const int n = echoCount;
    float age[4];
    for (int i = 0; i < 4; ++i) {
      // i = 0 picks the newest slot, and indices beyond n - 1 repeat the oldest; the double modulo
      // keeps the index non-negative. With n = 3 and echoWriteIndex = 1, i = 0..3 give slots 0, 2,
      // 1, 1.
      const int e = (((echoWriteIndex - 1 - std::min(i, n - 1)) % n) + n) % n;
      orv::bindUnit(9 + i, echoSlots[e].texture());
      static const char* const kNames[4] = {"echoTex0", "echoTex1", "echoTex2", "echoTex3"};
      program.SetInt(kNames[i], 9 + i);
      const double a = hostTime - captureTime[e];
      // When the host clock went back, ages are clamped at 0.
      age[i] = a > 0.0 ? float(a) : 0.0f;
    }
    program.Set("echoAge", age[0], age[1], age[2], age[3]);
    program.SetInt("echoCount", n);
    usedEchoes = true;
  }
  const bool usedState = stateOn && statePair.allocated();
  if (usedState) {
    orv::bindUnit(8, statePair.current().texture());
    program.SetInt("stateTex", 8);
    program.Set("stateTexel", 1.0f / float(stateSize[0]), 1.0f / float(stateSize[1]));
    program.Set("stateDt", stateDt);
  }
  const bool usedPre = preOn && preTarget.allocated();
  if (usedPre) {
    orv::bindUnit(4, preTarget.texture());
    program.SetInt("preTex", 4);
    program.Set("preTexel", 1.0f / float(preSize[0]), 1.0f / float(preSize[1]));
  }

  if (brandOn) OnBindBrand(program.GetGLID());
  OnBeforeDraw();
  drawQuad();
  OnAfterDraw();
  if (brandOn) OnUnbindBrand();

  // The unbinds mirror the binds made above; unit 5 is always unbound because it is always bound.
  if (usedPre) orv::bindUnit(4, 0);
  if (usedState) orv::bindUnit(8, 0);
  if (usedEchoes)
    for (int u = 9; u <= 12; ++u) orv::bindUnit(u, 0);
  orv::bindUnit(5, 0);
  if (usedReveal) orv::bindUnit(6, 0);
  if (usedInertia) orv::bindUnit(15, 0);
  if (motionFieldOn) orv::bindUnit(3, 0);
  orv::unbindUnits({0, 1});
  glUseProgram(0);
  restore.EndScope();
  orv::setViewport(f.viewport);
  return debrisOn;
}

// Reads scaledTarget, so it belongs only after a main pass that set drewScaled, and it draws into
// whatever framebuffer is bound at the host viewport.
void FXBase::runBlitSection(const FrameInfo& f) {
  orv::setViewport(f.viewport);
  blitProgram.Use();
  orv::bindUnit(0, scaledTarget->target.texture());
  blitProgram.SetInt("src", 0);
  drawQuad();
  orv::unbindUnits({0});
  glUseProgram(0);
}
