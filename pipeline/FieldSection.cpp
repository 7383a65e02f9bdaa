// Field section ("fields"): mask, blur, mask history, motion, physics and
// inertia smoothing, all at 480 × fieldH.
#include <algorithm>

#include "framework/FXBase.h"
#include "framework/ShaderPieces.h"
#include "kit/ffglex/ScopedBindings.h"
#include "pipeline/PassUtil.h"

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
  begin(fieldA, maskProgram);
  orv::bindUnit(0, f.frameInput);
  maskProgram.SetInt("inputTexture", 0);
  maskProgram.Set("maxUV", f.maxUV[0], f.maxUV[1]);
  maskProgram.Set("fieldTexel", f.fieldTexel[0], f.fieldTexel[1]);
  maskProgram.Set("maskMode", f.maskMode);
  maskProgram.Set("lumaKey", f.lumaKey);
  drawQuad();

  // Separable blur: A into B horizontally, B into A vertically.
  begin(fieldB, blurProgram);
  orv::bindUnit(0, fieldA.texture());
  blurProgram.SetInt("src", 0);
  blurProgram.Set("dir", 1.0f / 480.0f, 0.0f);
  blurProgram.Set("passIndex", 0.0f);
  drawQuad();
  begin(fieldA, blurProgram);
  orv::bindUnit(0, fieldB.texture());
  blurProgram.Set("dir", 0.0f, 1.0f / float(fh));
  blurProgram.Set("passIndex", 1.0f);
  drawQuad();

  // Mask history: the pair member written here is the frame's mask field.
  begin(maskHistoryPair.other(), maskHistoryProgram);
  orv::bindUnit(0, fieldA.texture());
  orv::bindUnit(1, maskHistoryPair.current().texture());
  maskHistoryProgram.SetInt("curTex", 0);
  maskHistoryProgram.SetInt("prevTex", 1);
  maskHistoryProgram.Set("amin", f.edgeSmooth > 0.001f ? 1.0f - f.smoothKeep : 1.0f);
  maskHistoryProgram.Set("warm", orv::warmFlag(maskHistoryWarm));
  drawQuad();
  maskHistoryPair.flip();
  orv::countDown(maskHistoryWarm);
  const GLuint maskField = maskHistoryPair.current().texture();

  if (motionFieldOn) {
    const float sens = valueOr(refs.motionSens, 0.5f);
    const float decay = valueOr(refs.motionDecay, 0.9f);
    begin(motionPair.other(), motionProgram);
    orv::bindUnit(0, f.frameInput);
    orv::bindUnit(1, motionPair.current().texture());
    motionProgram.SetInt("inputTexture", 0);
    motionProgram.SetInt("prevTex", 1);
    motionProgram.Set("maxUV", f.maxUV[0], f.maxUV[1]);
    motionProgram.Set("fieldTexel", f.fieldTexel[0], f.fieldTexel[1]);
    motionProgram.Set("sens", sens);
    motionProgram.Set("decay", orv::trailDecay(decay, frameInterval));
    motionProgram.Set("warm", orv::warmFlag(motionWarm));
    drawQuad();
    motionPair.flip();
    orv::countDown(motionWarm);
  }

  // Frame interval from the host clock; a clock that stands still or has no
  // previous value gives 1/60.
  const double now = hostTime;
  if (lastPhysicsTime < 0.0 || !(lastPhysicsTime < now)) {
    frameInterval = 1.0f / 60.0f;
  } else {
    frameInterval = std::clamp(float(now - lastPhysicsTime), 1.0f / 240.0f, 1.0f / 15.0f);
  }
  lastPhysicsTime = now;

  const float inertia = valueOr(refs.inertia, 1.0f);
  const int p = physicsPair.index;
  // Signal pre-pass: the signal, its gradient and last frame's signal per texel.
  const int pad = orv::pieces::kPhysicsSignalPad;
  begin(physicsSignal, physicsSignalProgram);
  glViewport(0, 0, fw + 2 * pad, fh + 2 * pad);
  orv::bindUnit(0, maskField);
  orv::bindUnit(2, springPair.member[p].texture());
  physicsSignalProgram.SetInt("fieldTex", 0);
  physicsSignalProgram.SetInt("physVTex", 2);
  physicsSignalProgram.Set("fieldTexel", f.fieldTexel[0], f.fieldTexel[1]);
  physicsSignalProgram.SetInt("pad", pad);
  drawQuad();

  // One draw writes the spring state [p^1] (attachment 0) and the physics field [p^1]
  // (attachment 1): both stages compute the same values from the same inputs.
  begin(springPair.member[p ^ 1], physicsProgram);
  orv::bindUnit(0, maskField);
  orv::bindUnit(1, physicsPair.member[p].texture());
  orv::bindUnit(2, springPair.member[p].texture());
  orv::bindUnit(3, physicsSignal.texture());
  physicsProgram.SetInt("fieldTex", 0);
  physicsProgram.SetInt("physTex", 1);
  physicsProgram.SetInt("physVTex", 2);
  physicsProgram.Set("fieldTexel", f.fieldTexel[0], f.fieldTexel[1]);
  physicsProgram.Set("dt", frameInterval);
  physicsProgram.Set("warm", orv::warmFlag(physicsWarm));
  physicsProgram.Set("inertia", inertia);
  physicsProgram.SetInt("signalTex", 3);
  physicsProgram.Set("signalScale", float(fw) / float(fw + 2 * pad), float(fh) / float(fh + 2 * pad));
  physicsProgram.Set("signalOffset", float(pad) / float(fw + 2 * pad), float(pad) / float(fh + 2 * pad));
  drawQuad();
  physicsPair.flip();
  springPair.index = physicsPair.index;
  orv::countDown(physicsWarm);

  if (f.largeOutput && inertia > 0.0f && inertiaField.allocated()) {
    begin(inertiaField, inertiaSmoothProgram);
    orv::bindUnit(0, physicsPair.current().texture());
    inertiaSmoothProgram.SetInt("physTex", 0);
    inertiaSmoothProgram.Set("aspYX", float(f.viewport[3]) / float(std::max(f.viewport[2], 1)));
    drawQuad();
  }

  orv::unbindUnits({0, 1, 2, 3});
  glUseProgram(0);
  restore.EndScope();
  orv::setViewport(f.viewport);
  OnFieldsReady();
}
