// Field section ("fields"): mask, blur, mask history, motion, physics and
// inertia smoothing, all at 480 × fieldH.
#include <algorithm>

#include "framework/FXBase.h"
#include "framework/PassUniforms.h"
#include "framework/ShaderPieces.h"
#include "kit/ffglex/DebugGroup.h"
#include "kit/ffglex/ScopedBindings.h"
#include "pipeline/PassScope.h"
#include "pipeline/PassTiming.h"
#include "pipeline/PassUtil.h"

using namespace orv::uniforms;

void FXBase::runFieldSection(FrameInfo& f) {
  ffglex::ScopedDebugGroup group("fields");
  const int fw = 480, fh = f.fieldH;
  // Every pass of this section restores to the bindings current on entry.
  ffglex::ScopedFBORestore restore;

  {  // Mask pass into A, and the horizontal blur's taps.
    orv::PassScope pass(fields.mask, kMask);
    pass.target(fields.fieldA.framebuffer(), fw, fh);
    pass.sampler(kMask["inputTexture"], f.frameInput);
    pass.u.Set(kMask["maxUV"], f.maxUV[0], f.maxUV[1]);
    pass.u.Set(kMask["fieldTexel"], f.fieldTexel[0], f.fieldTexel[1]);
    pass.u.Set(kMask["maskMode"], f.maskMode);
    pass.u.Set(kMask["lumaKey"], f.lumaKey);
    drawQuad();
  }
  orv::markPassTiming("mask");

  if (int(f.maskMode + 0.5f) == 2) {
    // Full Frame (the mask pass's own mode mapping): the mask is exactly 1, so
    // are both blurs' means; each blur's one centre read is left, A into B into A.
    // Both passes stay, so the mask field ends in A as after the separable blur.
    orv::PassScope pass(fields.blurFull, kBlurFull);
    pass.target(fields.fieldB.framebuffer(), fw, fh);
    pass.sampler(kBlurFull["src"], 0, fields.fieldA.texture());
    drawQuad();
    orv::markPassTiming("blur_full_h");
    pass.target(fields.fieldA.framebuffer(), fw, fh);
    pass.bind(0, fields.fieldB.texture());
    drawQuad();
    orv::markPassTiming("blur_full_v");
  } else {  // Separable blur: A into B horizontally, B into A vertically, each with its taps.
    orv::PassScope pass(fields.blur, kBlur);
    pass.target(fields.fieldB.framebuffer(), fw, fh);
    pass.sampler(kBlur["src"], 0, fields.fieldA.texture());
    pass.sampler(kBlur["taps"], 1, fields.tapsA.texture());
    pass.u.Set(kBlur["dir"], 1.0f / 480.0f, 0.0f);
    drawQuad();
    orv::markPassTiming("blur_h");
    pass.target(fields.fieldA.framebuffer(), fw, fh);
    pass.bind(0, fields.fieldB.texture());
    pass.bind(1, fields.tapsB.texture());
    pass.u.Set(kBlur["dir"], 0.0f, 1.0f / float(fh));
    drawQuad();
    orv::markPassTiming("blur_v");
  }

  {  // Mask history: the pair member written here is the frame's mask field.
    orv::PassScope pass(fields.maskHistory, kHistory);
    pass.target(fields.maskHistoryPair.other().framebuffer(), fw, fh);
    pass.sampler(kHistory["curTex"], fields.fieldA.texture());
    pass.sampler(kHistory["prevTex"], fields.maskHistoryPair.current().texture());
    pass.sampler(kHistory["physTex"], fields.physicsPair.current().texture());
    pass.u.Set(kHistory["amin"], f.edgeSmooth > 0.001f ? 1.0f - f.smoothKeep : 1.0f);
    pass.u.Set(kHistory["warm"], orv::warmFlag(fields.maskHistoryWarm));
    drawQuad();
  }
  orv::markPassTiming("mask_history");
  fields.maskHistoryPair.flip();
  orv::countDown(fields.maskHistoryWarm);
  const GLuint maskField = fields.maskHistoryPair.current().texture();

  // Only for a reader: the effect's own passes or the debris. A field that sat
  // idle starts again as in a new instance, cleared and cold.
  const bool motionRead = motionFieldOn && (motionReadByEffect || f.debrisRequested);
  if (motionFieldOn && !motionRead) fields.motionIdle = true;
  if (motionRead && fields.motionIdle) {
    fields.motionPair.member[0].clear();
    fields.motionPair.member[1].clear();
    fields.motionPair.index = 0;
    fields.motionWarm = 2;
    fields.motionIdle = false;
  }
  if (motionRead) {
    const float sens = valueOr(refs.motionSens, 0.5f);
    const float decay = valueOr(refs.motionDecay, 0.9f);
    {
      orv::PassScope pass(fields.motion, kMotion);
      pass.target(fields.motionPair.other().framebuffer(), fw, fh);
      pass.sampler(kMotion["inputTexture"], f.frameInput);
      pass.sampler(kMotion["prevTex"], fields.motionPair.current().texture());
      pass.u.Set(kMotion["maxUV"], f.maxUV[0], f.maxUV[1]);
      pass.u.Set(kMotion["fieldTexel"], f.fieldTexel[0], f.fieldTexel[1]);
      pass.u.Set(kMotion["sens"], sens);
      pass.u.Set(kMotion["decay"], orv::trailDecay(decay, fields.frameInterval));
      pass.u.Set(kMotion["warm"], orv::warmFlag(fields.motionWarm));
      drawQuad();
    }
    orv::markPassTiming("motion");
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
  const int pad = orv::pieces::kPhysicsSignalPad;
  {  // Signal pre-pass: the signal, its gradient and last frame's signal per texel.
    orv::PassScope pass(fields.physicsSignal, kSignal);
    pass.target(fields.signal.framebuffer(), fw + 2 * pad, fh + 2 * pad);
    pass.sampler(kSignal["fieldTex"], maskField);
    pass.sampler(kSignal["physVTex"], fields.springPair.member[p].texture());
    pass.u.Set(kSignal["fieldTexel"], f.fieldTexel[0], f.fieldTexel[1]);
    pass.u.SetInt(kSignal["pad"], pad);
    drawQuad();
  }
  orv::markPassTiming("physics_signal");

  {  // One draw writes the spring state [p^1] (attachment 0) and the physics field [p^1]
     // (attachment 1): both stages compute the same values from the same inputs.
    orv::PassScope pass(fields.physics, kPhysics);
    pass.target(fields.springPair.member[p ^ 1].framebuffer(), fw, fh);
    pass.sampler(kPhysics["fieldTex"], maskField);
    pass.sampler(kPhysics["physTex"], fields.physicsPair.member[p].texture());
    pass.sampler(kPhysics["physVTex"], fields.springPair.member[p].texture());
    pass.sampler(kPhysics["signalTex"], fields.signal.texture());
    pass.sampler(kPhysics["neighbourTex"], fields.neighbours.texture());
    pass.u.Set(kPhysics["fieldTexel"], f.fieldTexel[0], f.fieldTexel[1]);
    pass.u.Set(kPhysics["dt"], fields.frameInterval);
    pass.u.Set(kPhysics["warm"], orv::warmFlag(fields.physicsWarm));
    pass.u.Set(kPhysics["inertia"], inertia);
    pass.u.Set(kPhysics["signalScale"], float(fw) / float(fw + 2 * pad), float(fh) / float(fh + 2 * pad));
    pass.u.Set(kPhysics["signalOffset"], float(pad) / float(fw + 2 * pad), float(pad) / float(fh + 2 * pad));
    drawQuad();
  }
  orv::markPassTiming("physics");
  fields.physicsPair.flip();
  fields.springPair.index = fields.physicsPair.index;
  orv::countDown(fields.physicsWarm);

  if (f.largeOutput && inertia > 0.0f && fields.inertiaField.allocated()) {
    orv::PassScope pass(fields.inertiaSmooth, kInertia);
    pass.target(fields.inertiaField.framebuffer(), fw, fh);
    pass.sampler(kInertia["physTex"], fields.physicsPair.current().texture());
    pass.u.Set(kInertia["aspYX"], float(f.viewport[3]) / float(std::max(f.viewport[2], 1)));
    drawQuad();
  }
  if (f.largeOutput && inertia > 0.0f && fields.inertiaField.allocated()) orv::markPassTiming("inertia_smooth");

  restore.EndScope();
  orv::setViewport(f.viewport);
  OnFieldsReady();
}
