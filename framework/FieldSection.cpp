// Field section ("fields"): mask, blur, mask history, motion, physics and
// inertia smoothing, all at 480 × fieldH.
#include <algorithm>

#include "framework/FXBase.h"
#include "framework/ShaderPieces.h"
#include "kit/ffglex/ScopedBindings.h"
#include "pipeline/PassUtil.h"

namespace {
// The uniforms each pass writes, resolved once per program.
constexpr ffglex::UniformNames kMask{"inputTexture", "maxUV", "fieldTexel", "maskMode", "lumaKey"};
constexpr ffglex::UniformNames kBlur{"src", "dir", "passIndex"};
constexpr ffglex::UniformNames kHistory{"curTex", "prevTex", "amin", "warm"};
constexpr ffglex::UniformNames kMotion{"inputTexture", "prevTex", "maxUV", "fieldTexel", "sens", "decay", "warm"};
constexpr ffglex::UniformNames kSignal{"fieldTex", "physVTex", "fieldTexel", "pad"};
constexpr ffglex::UniformNames kPhysics{"fieldTex", "physTex",   "physVTex",    "fieldTexel",  "dt",
                                        "warm",     "inertia",   "signalTex",   "signalScale", "signalOffset"};
constexpr ffglex::UniformNames kInertia{"physTex", "aspYX"};
}  // namespace

void FXBase::runFieldSection(FrameInfo& f) {
  const int fw = 480, fh = f.fieldH;
  auto begin = [&](orv::OffscreenTarget& target, ffglex::FFGLShader& program) {
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
    glViewport(0, 0, fw, fh);
    program.Use();
  };
  // Every pass of this section restores to the bindings current on entry.
  ffglex::ScopedFBORestore restore;

  // Mask pass into A.
  begin(fields.fieldA, fields.mask);
  orv::bindUnit(0, f.frameInput);
  const ffglex::UniformSlots maskU = fields.mask.Slots(kMask);
  maskU.SetInt(kMask["inputTexture"], 0);
  maskU.Set(kMask["maxUV"], f.maxUV[0], f.maxUV[1]);
  maskU.Set(kMask["fieldTexel"], f.fieldTexel[0], f.fieldTexel[1]);
  maskU.Set(kMask["maskMode"], f.maskMode);
  maskU.Set(kMask["lumaKey"], f.lumaKey);
  drawQuad();

  // Separable blur: A into B horizontally, B into A vertically.
  begin(fields.fieldB, fields.blur);
  orv::bindUnit(0, fields.fieldA.texture());
  const ffglex::UniformSlots blurU = fields.blur.Slots(kBlur);
  blurU.SetInt(kBlur["src"], 0);
  blurU.Set(kBlur["dir"], 1.0f / 480.0f, 0.0f);
  blurU.Set(kBlur["passIndex"], 0.0f);
  drawQuad();
  begin(fields.fieldA, fields.blur);
  orv::bindUnit(0, fields.fieldB.texture());
  blurU.Set(kBlur["dir"], 0.0f, 1.0f / float(fh));
  blurU.Set(kBlur["passIndex"], 1.0f);
  drawQuad();

  // Mask history: the pair member written here is the frame's mask field.
  begin(fields.maskHistoryPair.other(), fields.maskHistory);
  orv::bindUnit(0, fields.fieldA.texture());
  orv::bindUnit(1, fields.maskHistoryPair.current().texture());
  const ffglex::UniformSlots historyU = fields.maskHistory.Slots(kHistory);
  historyU.SetInt(kHistory["curTex"], 0);
  historyU.SetInt(kHistory["prevTex"], 1);
  historyU.Set(kHistory["amin"], f.edgeSmooth > 0.001f ? 1.0f - f.smoothKeep : 1.0f);
  historyU.Set(kHistory["warm"], orv::warmFlag(fields.maskHistoryWarm));
  drawQuad();
  fields.maskHistoryPair.flip();
  orv::countDown(fields.maskHistoryWarm);
  const GLuint maskField = fields.maskHistoryPair.current().texture();

  if (motionFieldOn) {
    const float sens = valueOr(refs.motionSens, 0.5f);
    const float decay = valueOr(refs.motionDecay, 0.9f);
    begin(fields.motionPair.other(), fields.motion);
    orv::bindUnit(0, f.frameInput);
    orv::bindUnit(1, fields.motionPair.current().texture());
    const ffglex::UniformSlots motionU = fields.motion.Slots(kMotion);
    motionU.SetInt(kMotion["inputTexture"], 0);
    motionU.SetInt(kMotion["prevTex"], 1);
    motionU.Set(kMotion["maxUV"], f.maxUV[0], f.maxUV[1]);
    motionU.Set(kMotion["fieldTexel"], f.fieldTexel[0], f.fieldTexel[1]);
    motionU.Set(kMotion["sens"], sens);
    motionU.Set(kMotion["decay"], orv::trailDecay(decay, fields.frameInterval));
    motionU.Set(kMotion["warm"], orv::warmFlag(fields.motionWarm));
    drawQuad();
    fields.motionPair.flip();
    orv::countDown(fields.motionWarm);
  }

  // Frame interval from the host clock; a clock that stands still or has no
  // previous value gives 1/60.
  const double now = hostTime;
  if (fields.lastPhysicsTime < 0.0 || !(fields.lastPhysicsTime < now)) {
    fields.frameInterval = 1.0f / 60.0f;
  } else {
    fields.frameInterval = std::clamp(float(now - fields.lastPhysicsTime), 1.0f / 240.0f, 1.0f / 15.0f);
  }
  fields.lastPhysicsTime = now;

  const float inertia = valueOr(refs.inertia, 1.0f);
  const int p = fields.physicsPair.index;
  // Signal pre-pass: the signal, its gradient and last frame's signal per texel.
  const int pad = orv::pieces::kPhysicsSignalPad;
  begin(fields.signal, fields.physicsSignal);
  glViewport(0, 0, fw + 2 * pad, fh + 2 * pad);
  orv::bindUnit(0, maskField);
  orv::bindUnit(2, fields.springPair.member[p].texture());
  const ffglex::UniformSlots signalU = fields.physicsSignal.Slots(kSignal);
  signalU.SetInt(kSignal["fieldTex"], 0);
  signalU.SetInt(kSignal["physVTex"], 2);
  signalU.Set(kSignal["fieldTexel"], f.fieldTexel[0], f.fieldTexel[1]);
  signalU.SetInt(kSignal["pad"], pad);
  drawQuad();

  // One draw writes the spring state [p^1] (attachment 0) and the physics field [p^1]
  // (attachment 1): both stages compute the same values from the same inputs.
  begin(fields.springPair.member[p ^ 1], fields.physics);
  orv::bindUnit(0, maskField);
  orv::bindUnit(1, fields.physicsPair.member[p].texture());
  orv::bindUnit(2, fields.springPair.member[p].texture());
  orv::bindUnit(3, fields.signal.texture());
  const ffglex::UniformSlots physicsU = fields.physics.Slots(kPhysics);
  physicsU.SetInt(kPhysics["fieldTex"], 0);
  physicsU.SetInt(kPhysics["physTex"], 1);
  physicsU.SetInt(kPhysics["physVTex"], 2);
  physicsU.Set(kPhysics["fieldTexel"], f.fieldTexel[0], f.fieldTexel[1]);
  physicsU.Set(kPhysics["dt"], fields.frameInterval);
  physicsU.Set(kPhysics["warm"], orv::warmFlag(fields.physicsWarm));
  physicsU.Set(kPhysics["inertia"], inertia);
  physicsU.SetInt(kPhysics["signalTex"], 3);
  physicsU.Set(kPhysics["signalScale"], float(fw) / float(fw + 2 * pad), float(fh) / float(fh + 2 * pad));
  physicsU.Set(kPhysics["signalOffset"], float(pad) / float(fw + 2 * pad), float(pad) / float(fh + 2 * pad));
  drawQuad();
  fields.physicsPair.flip();
  fields.springPair.index = fields.physicsPair.index;
  orv::countDown(fields.physicsWarm);

  if (f.largeOutput && inertia > 0.0f && fields.inertiaField.allocated()) {
    begin(fields.inertiaField, fields.inertiaSmooth);
    orv::bindUnit(0, fields.physicsPair.current().texture());
    const ffglex::UniformSlots smoothU = fields.inertiaSmooth.Slots(kInertia);
    smoothU.SetInt(kInertia["physTex"], 0);
    smoothU.Set(kInertia["aspYX"], float(f.viewport[3]) / float(std::max(f.viewport[2], 1)));
    drawQuad();
  }

  orv::unbindUnits({0, 1, 2, 3});
  glUseProgram(0);
  restore.EndScope();
  orv::setViewport(f.viewport);
  OnFieldsReady();
}
