// drawFrame: the frame gate, the sizes every pass derives from, and the
// fixed order of the frame's sections.
#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/FXBase.h"
#include "pipeline/PassTiming.h"
#include "pipeline/PictureFormat.h"
#include "pipeline/SizeRules.h"

namespace {
// A parameter the effect lacks reads as NaN, which selects "Auto".
constexpr float kAbsent = std::numeric_limits<float>::quiet_NaN();
}  // namespace

FFResult FXBase::drawFrame(ProcessOpenGLStruct* pGL) {
  // A missing GL record, no inputs or no first input texture fails the frame before any GL state
  // is touched.
  if (!pGL || pGL->numInputTextures == 0 || !pGL->inputTextures || !pGL->inputTextures[0]) return FF_FAIL;
  const FFGLTextureStruct& input = *pGL->inputTextures[0];
  // A texture record without a size cannot be sampled sensibly; refuse it like a missing input.
  if (input.HardwareWidth == 0 || input.HardwareHeight == 0) return FF_FAIL;

  FrameInfo f;
  f.inputTexture = input.Handle;
  // The size is capped at 2^30 before the int conversion, so a huge unsigned size cannot wrap
  // negative.
  f.allocatedWidth = int(std::min<FFUInt32>(input.HardwareWidth, 1u << 30));
  f.allocatedHeight = int(std::min<FFUInt32>(input.HardwareHeight, 1u << 30));
  // maxUV is the share of the allocated texture that the picture fills; for example, a 1280-wide
  // picture in a 2048-wide texture gives 0.625.
  f.maxUV[0] = float(input.Width) / float(input.HardwareWidth);
  f.maxUV[1] = float(input.Height) / float(input.HardwareHeight);
  f.pictureFormat = orv::pictureFormatFor(f.inputTexture);

  const int resW = int(currentViewport.width);
  const int resH = int(currentViewport.height);
  f.fieldH = orv::fieldHeight(resW, resH);
  // The field targets are always 480 texels wide, and only their height follows the output's shape
  // through fieldHeight.
  f.fieldTexel[0] = 1.0f / 480.0f;
  f.fieldTexel[1] = 1.0f / float(f.fieldH);
  if (!ensureFieldTargets(480, f.fieldH)) return FF_FAIL;

  f.maskMode = valueOr(refs.maskSource, 0.0f);
  // Scope below 0.5 (Full Frame) forces mask mode 2, whatever Mask_Source says.
  if (refs.scope && refs.scope->GetValue() < 0.5f) f.maskMode = 2.0f;
  f.lumaKey = valueOr(refs.lumaKey, 0.12f);

  glGetIntegerv(GL_VIEWPORT, f.viewport);
  orv::perfBeginFrame(perfLog);

  const int w = f.viewport[2], h = f.viewport[3];
  f.scale = orv::renderScale(valueOr(refs.renderScale, kAbsent), w, h);
  const orv::Size render = orv::renderSize(w, h, f.scale);
  f.rw = render.width;
  f.rh = render.height;
  // rhRaw is the scaled height before renderSize's rules, rounded to the nearest pixel; for
  // example, 1080 at 0.75 gives 810. The pre pass takes it as its unclamped height.
  f.rhRaw = int(orv::nearest(double(float(h) * f.scale)));
  // More than four million rendered pixels turns on the large-output path, and only for effects
  // with generic inertia.
  f.largeOutput = genericInertiaOn && double(f.rw) * double(f.rh) > 4000000.0;

  orv::beginPassTiming(orv::kPassStab);
  f.edgeSmooth = valueOr(refs.edgeSmooth, 0.8f);
  // The keep factor is 0.9 times Edge_Smooth, raised to the number of 60 fps frames this frame
  // spans, so smoothing fades at the same speed at any frame rate. For example, 0.8 at 1/30 s
  // gives 0.72^2, about 0.52.
  f.smoothKeep = float(std::pow(double(0.9f * f.edgeSmooth), double(60.0f * fields.frameInterval)));
  f.frameInput = f.inputTexture;
  f.revealRequested = motionRevealOn && valueOr(refs.motionMode, 0.0f) > 0.5f && valueOr(refs.motion, 1.0f) > 0.001f;
  f.personScope = !refs.scope || refs.scope->GetValue() >= 0.5f;
  f.debrisRequested = std::round(valueOr(refs.material, 0.0f)) != 0.0f && valueOr(refs.debris, 0.0f) > 0.001f;

  runStabilisationSection(f);

  orv::beginPassTiming(orv::kPassFields);
  runFieldSection(f);

  orv::beginPassTiming(orv::kPassHist);
  if (echoCount > 0) runHistorySection(f);

  orv::beginPassTiming(orv::kPassPre);
  if (preOn) runPreSection(f);

  orv::beginPassTiming(orv::kPassState);
  if (stateOn) runStateSection(f);

  orv::beginPassTiming(orv::kPassMain);
  bool drewScaled = false;
  // The main section decides whether debris runs, because it must first get the debris source
  // target that the main pass draws into.
  const bool debrisOn = runMainSection(f, drewScaled);

  orv::beginPassTiming(orv::kPassBlit);
  if (drewScaled) runBlitSection(f);

  orv::beginPassTiming(orv::kPassDebris);
  if (debrisOn) runDebrisSection(f);

  orv::reportPassTiming();
  orv::perfEndFrame(perfLog, w, h, f.scale);
  // Set after the first finished frame; debrisRenderProgramFor waits for it before compiling
  // programs for single shapes.
  startedUp = true;
  return FF_SUCCESS;
}
