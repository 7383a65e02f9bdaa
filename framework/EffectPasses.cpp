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
constexpr float kMinInterval = 1.0f / 240.0f;
constexpr float kMaxInterval = 1.0f / 15.0f;

// The uniforms each pass writes per frame, resolved once per linked program.
constexpr ffglex::UniformNames kCopy{"inputTexture", "maxUV"};
constexpr ffglex::UniformNames kPre{"resolution", "inputTexture", "maskField", "physField", "maxUV", "fieldTexel",
                                    "beatClock", "preTexel", "motionField"};
constexpr ffglex::UniformNames kState{"resolution", "inputTexture", "maskField", "physField", "stateTex", "maxUV",
                                      "fieldTexel", "beatClock", "stateTexel", "stateDt", "motionField", "preTex",
                                      "preTexel", "stateIter"};
// echoTex0..3 are consecutive: the loop adds the echo index to the first.
constexpr ffglex::UniformNames kMain{"inputTexture", "maxUV", "fieldTexel", "resolution", "maskField", "beatClock",
                                     "motionField", "physField", "inertiaField", "fxInertiaPre", "revealField",
                                     "echoTex0", "echoTex1", "echoTex2", "echoTex3", "echoAge", "echoCount", "stateTex",
                                     "stateTexel", "stateDt", "preTex", "preTexel"};
static_assert(kMain["echoTex3"] == kMain["echoTex0"] + 3);
constexpr ffglex::UniformNames kBlit{"src"};
}  // namespace

void FXBase::runHistorySection(const FrameInfo& f) {
  const int n = echoCount;
  const orv::Size size = orv::echoSize(f.viewport[2], f.viewport[3], echoScale);
  bool recreated = false;
  if (!(size.width == echoes.size[0] && size.height == echoes.size[1] && echoes.slots[0].allocated())) {
    for (orv::OffscreenTarget& slot : echoes.slots) slot.release();
    bool ok = true;
    for (int i = 0; i < n && ok; ++i) ok = echoes.slots[i].create(size.width, size.height, GL_RGBA8, "EchoSlot");
    echoes.size[0] = ok ? size.width : 0;
    echoes.size[1] = ok ? size.height : 0;
    if (!ok)
      for (orv::OffscreenTarget& slot : echoes.slots) slot.release();
    recreated = true;
  }
  const double now = hostTime;
  const bool refill = recreated || echoes.lastCaptureTime < 0.0 || now < echoes.lastCaptureTime || now > echoes.lastCaptureTime + 1.5;
  double delay = echoInterval;
  if (refs.delay) delay = refs.delay->GetValue() > 0.02f ? refs.delay->GetValue() : 0.02f;
  if (echoes.size[0] == 0) return;
  if (!refill && now - echoes.lastCaptureTime < delay) return;

  {
    ffglex::ScopedFBORestore restore;
    echoes.copy.Use();
    const ffglex::UniformSlots u = echoes.copy.Slots(kCopy);
    orv::bindUnit(0, f.frameInput);
    u.SetInt(kCopy["inputTexture"], 0);
    u.Set(kCopy["maxUV"], f.maxUV[0], f.maxUV[1]);
    auto capture = [&](int slot) {
      glBindFramebuffer(GL_FRAMEBUFFER, echoes.slots[slot].framebuffer());
      glViewport(0, 0, echoes.size[0], echoes.size[1]);
      drawQuad();
      echoes.captureTime[slot] = now;
    };
    if (refill) {
      for (int i = 0; i < n; ++i) capture(i);
      echoes.writeIndex = 0;
    } else {
      capture(echoes.writeIndex);
      echoes.writeIndex = (echoes.writeIndex + 1) % n;
    }
    orv::unbindUnits({0});
    glUseProgram(0);
  }
  echoes.lastCaptureTime = now;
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
  const GLenum format = preFixedSize[0] > 0 ? GL_RGBA32F : GL_RGBA16F;
  if (size.width != pre.size[0] || size.height != pre.size[1] || !pre.target.allocated() ||
      pre.target.format() != format) {
    pre.target.release();
    if (pre.target.create(size.width, size.height, format, "PreTarget")) {
      pre.size[0] = size.width;
      pre.size[1] = size.height;
    } else {
      pre.size[0] = pre.size[1] = 0;
    }
  }
  if (!pre.target.allocated()) return;

  ffglex::ScopedFBOBinding bind(pre.target.framebuffer());
  glViewport(0, 0, pre.size[0], pre.size[1]);
  pre.program.Use();
  const ffglex::UniformSlots u = pre.program.Slots(kPre);
  SendDefaultUniforms(pre.program);
  SendParams(pre.program);
  u.Set(kPre["resolution"], float(f.rw), float(f.rh));
  orv::bindUnit(0, f.frameInput);
  orv::bindUnit(1, fields.maskHistoryPair.current().texture());
  orv::bindUnit(5, fields.physicsPair.current().texture());
  u.SetInt(kPre["inputTexture"], 0);
  u.SetInt(kPre["maskField"], 1);
  u.SetInt(kPre["physField"], 5);
  u.Set(kPre["maxUV"], f.maxUV[0], f.maxUV[1]);
  u.Set(kPre["fieldTexel"], f.fieldTexel[0], f.fieldTexel[1]);
  u.Set(kPre["beatClock"], mainPass.barCount + barPhase);
  u.Set(kPre["preTexel"], 1.0f / float(pre.size[0]), 1.0f / float(pre.size[1]));
  if (motionFieldOn) {
    orv::bindUnit(3, fields.motionPair.current().texture());
    u.SetInt(kPre["motionField"], 3);
  }
  drawQuad();
  orv::unbindUnits({0, 1, 3, 5});
  glUseProgram(0);
  bind.EndScope();
  orv::setViewport(f.viewport);
}

void FXBase::runStateSection(const FrameInfo& f) {
  const orv::Size size = orv::stateSize(f.viewport[2], f.viewport[3], stateScale);
  bool recreated = false;
  if (!(size.width == state.size[0] && size.height == state.size[1] && state.pair.member[0].allocated())) {
    state.pair.release();
    recreated = true;
    if (state.pair.member[0].create(size.width, size.height, GL_RGBA16F, "State0") &&
        state.pair.member[1].create(size.width, size.height, GL_RGBA16F, "State1")) {
      state.size[0] = size.width;
      state.size[1] = size.height;
      state.lastTime = -1.0;
    } else {
      state.pair.release();
      state.size[0] = state.size[1] = 0;
    }
  }
  const double now = hostTime;
  const double d = now - state.lastTime;
  const bool continuous = state.lastTime >= 0.0 && d >= 0.0 && d <= 1.0 && !recreated;
  if (continuous) {
    state.dt = std::clamp(float(d), kMinInterval, kMaxInterval);
  } else {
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
    state.program.Use();
    const ffglex::UniformSlots u = state.program.Slots(kState);
    SendDefaultUniforms(state.program);
    SendParams(state.program);
    u.Set(kState["resolution"], float(f.viewport[2]), float(f.viewport[3]));
    orv::bindUnit(0, f.frameInput);
    orv::bindUnit(1, fields.maskHistoryPair.current().texture());
    orv::bindUnit(5, fields.physicsPair.current().texture());
    u.SetInt(kState["inputTexture"], 0);
    u.SetInt(kState["maskField"], 1);
    u.SetInt(kState["physField"], 5);
    u.SetInt(kState["stateTex"], 8);
    u.Set(kState["maxUV"], f.maxUV[0], f.maxUV[1]);
    u.Set(kState["fieldTexel"], f.fieldTexel[0], f.fieldTexel[1]);
    u.Set(kState["beatClock"], mainPass.barCount + barPhase);
    u.Set(kState["stateTexel"], 1.0f / float(state.size[0]), 1.0f / float(state.size[1]));
    u.Set(kState["stateDt"], state.dt);
    if (motionFieldOn) {
      orv::bindUnit(3, fields.motionPair.current().texture());
      u.SetInt(kState["motionField"], 3);
    }
    if (preOn && pre.target.allocated()) {
      orv::bindUnit(4, pre.target.texture());
      u.SetInt(kState["preTex"], 4);
      u.Set(kState["preTexel"], 1.0f / float(pre.size[0]), 1.0f / float(pre.size[1]));
    }
    for (int it = 0; it < stateIterations; ++it) {
      glBindFramebuffer(GL_FRAMEBUFFER, state.pair.other().framebuffer());
      glViewport(0, 0, state.size[0], state.size[1]);
      u.SetInt(kState["stateIter"], it);
      orv::bindUnit(8, state.pair.current().texture());
      drawQuad();
      state.pair.flip();
    }
    orv::unbindUnits({0, 1, 3, 4, 5, 8});
    glUseProgram(0);
  }
  orv::setViewport(f.viewport);
}

bool FXBase::runMainSection(const FrameInfo& f, bool& drewScaled) {
  drewScaled = false;
  const float debrisAmount = valueOr(refs.debris, 0.0f);
  const float material = std::round(valueOr(refs.material, 0.0f));
  const bool debrisOn =
      material != 0.0f && debrisAmount > 0.001f && ensureDebrisTargets(f.rw, f.rh, f.viewport[2], f.viewport[3]);

  const orv::OffscreenTarget* target = nullptr;
  if (debrisOn) {
    target = &debris.source->target;
  } else if (f.scale < 0.999f) {
    readyOnNeed(blit.program, orv::shaders::passthrough_frag, "Blit", blit.failed);
    if (blit.program.IsReady() && orv::acquireSharedTarget(blit.target, f.rw, f.rh)) {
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
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
  } else {
    orv::setViewport(f.viewport);
  }

  // The specialised program once it exists; the kit already fed the general one.
  ffglex::FFGLShader* variant = mainPass.variants.select(mainPass.variants.keyFor(f.largeOutput));
  ffglex::FFGLShader& program = variant ? *variant : shader;
  program.Use();
  const ffglex::UniformSlots u = program.Slots(kMain);
  if (variant) {
    SendDefaultUniforms(program);
    SendParams(program);
  }
  orv::bindUnit(0, f.frameInput);
  u.SetInt(kMain["inputTexture"], 0);
  u.Set(kMain["maxUV"], f.maxUV[0], f.maxUV[1]);
  u.Set(kMain["fieldTexel"], f.fieldTexel[0], f.fieldTexel[1]);
  if (target) u.Set(kMain["resolution"], float(f.rw), float(f.rh));
  orv::bindUnit(1, fields.maskHistoryPair.current().texture());
  u.SetInt(kMain["maskField"], 1);

  if (barPhase < mainPass.lastBarPhase - 0.5f) mainPass.barCount += 1.0f;
  mainPass.lastBarPhase = barPhase;
  u.Set(kMain["beatClock"], mainPass.barCount + barPhase);

  if (motionFieldOn) {
    orv::bindUnit(3, fields.motionPair.current().texture());
    u.SetInt(kMain["motionField"], 3);
  }
  orv::bindUnit(5, fields.physicsPair.current().texture());
  u.SetInt(kMain["physField"], 5);
  bool usedInertia = false;
  if (genericInertiaOn) {
    if (f.largeOutput) {
      orv::bindUnit(15, fields.inertiaField.texture());
      u.SetInt(kMain["inertiaField"], 15);
      u.Set(kMain["fxInertiaPre"], 1.0f);
      usedInertia = true;
    } else {
      u.Set(kMain["fxInertiaPre"], 0.0f);
    }
  }
  bool usedReveal = false;
  if (motionRevealOn && stab.revealPair.allocated()) {
    orv::bindUnit(6, stab.revealPair.current().texture());
    u.SetInt(kMain["revealField"], 6);
    usedReveal = true;
  }
  bool usedEchoes = false;
  if (echoCount > 0 && echoes.size[0] > 0) {
    const int n = echoCount;
    float age[4];
    for (int i = 0; i < 4; ++i) {
      const int e = (((echoes.writeIndex - 1 - std::min(i, n - 1)) % n) + n) % n;
      orv::bindUnit(9 + i, echoes.slots[e].texture());
      u.SetInt(kMain["echoTex0"] + i, 9 + i);
      const double a = hostTime - echoes.captureTime[e];
      age[i] = a > 0.0 ? float(a) : 0.0f;
    }
    u.Set(kMain["echoAge"], age[0], age[1], age[2], age[3]);
    u.SetInt(kMain["echoCount"], n);
    usedEchoes = true;
  }
  const bool usedState = stateOn && state.pair.allocated();
  if (usedState) {
    orv::bindUnit(8, state.pair.current().texture());
    u.SetInt(kMain["stateTex"], 8);
    u.Set(kMain["stateTexel"], 1.0f / float(state.size[0]), 1.0f / float(state.size[1]));
    u.Set(kMain["stateDt"], state.dt);
  }
  const bool usedPre = preOn && pre.target.allocated();
  if (usedPre) {
    orv::bindUnit(4, pre.target.texture());
    u.SetInt(kMain["preTex"], 4);
    u.Set(kMain["preTexel"], 1.0f / float(pre.size[0]), 1.0f / float(pre.size[1]));
  }

  if (brandOn) OnBindBrand(program.GetGLID());
  OnBeforeDraw();
  drawQuad();
  OnAfterDraw();
  if (brandOn) OnUnbindBrand();

  if (usedPre) orv::bindUnit(4, 0);
  if (usedState) orv::bindUnit(8, 0);
  if (usedEchoes)
    for (int unit = 9; unit <= 12; ++unit) orv::bindUnit(unit, 0);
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

void FXBase::runBlitSection(const FrameInfo& f) {
  orv::setViewport(f.viewport);
  blit.program.Use();
  const ffglex::UniformSlots u = blit.program.Slots(kBlit);
  orv::bindUnit(0, blit.target->target.texture());
  u.SetInt(kBlit["src"], 0);
  drawQuad();
  orv::unbindUnits({0});
  glUseProgram(0);
}
