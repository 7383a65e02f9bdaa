// Host side of the debris section: the four debris programs, the piece state,
// atlas and bin targets, and the per-frame simulation, atlas, binning and
// render passes.
#include <cmath>

#include "clock/ShowPhases.h"
#include "debris/DebrisUniforms.h"
#include "debris/MaterialTable.h"
#include "framework/FXBase.h"
#include "framework/PassPrograms.h"
#include "kit/ffglex/DebugGroup.h"
#include "kit/ffglex/ScopedBindings.h"
#include "pipeline/PassScope.h"
#include "pipeline/PassUtil.h"

using namespace orv::uniforms;

namespace {

// Output pixels per side of a binning tile. Smaller tiles fit the pieces more
// tightly but cost more binning fragments, each looking at all the pieces.
constexpr int kBinTile = 8;
constexpr const char* kStageLabels[4] = {"DebrisStage0", "DebrisStage1", "DebrisStage2", "DebrisStage3"};


// Frames a material's shape must hold before its own render program is
// built, so stepping through materials does not compile at every step.
constexpr int kShapeHoldFrames = 24;

int binCount(int pixels) { return (pixels + kBinTile - 1) / kBinTile; }

}  // namespace

bool FXBase::ensureDebrisPrograms() {
  using Pass = orv::PassProgram;
  const struct {
    ffglex::FFGLShader* program;
    Pass pass;
  } builds[] = {
      {&debris.sim, Pass::DebrisSim},
      {&debris.render, Pass::DebrisRender},
      {&debris.atlas, Pass::DebrisAtlas},
      {&debris.bins, Pass::DebrisBins},
  };
  bool ready = true;
  for (const auto& b : builds)
    ready = readyOnNeed(*b.program, orv::passProgramText(b.pass), orv::passProgramLabel(b.pass), debris.failed) &&
            ready;
  if (debris.failed)
    for (const auto& b : builds) b.program->FreeGLResources();
  return ready && !debris.failed;
}

void FXBase::bindStages(orv::PassScope& pass, int s0Slot, int member) {
  // The four stage samplers sit in consecutive slots.
  for (int s = 0; s < 4; ++s) pass.sampler(s0Slot + s, debris.stage[s].member[member].texture());
}

ffglex::FFGLShader& FXBase::debrisRenderProgramFor(int shape) {
  const int s = orv::debrisShapeIndex(shape);
  ffglex::FFGLShader& own = debris.shapes[s];
  // A shape met before draws with its own program at once.
  if (own.IsReady()) return own;
  if (s != debris.shape) {
    debris.shape = s;
    debris.shapeHeld = 0;
  }
  if (debris.shapeHeld < kShapeHoldFrames) {
    ++debris.shapeHeld;
    return debris.render;
  }
  // A specialisation: never worth a frame's wait on a driver without a compile thread.
  if (startedUp && ffglex::FFGLShader::CompilesInParallel())
    readyOnNeed(own, orv::debrisRenderText(s), "DebrisRenderShape", debris.shapeFailed[s]);
  return own.IsReady() ? own : debris.render;
}

bool FXBase::ensureDebrisTargets(int width, int height, int viewWidth, int viewHeight, GLenum format) {
  if (width <= 0 || height <= 0 || viewWidth <= 0 || viewHeight <= 0) return false;
  if (!ensureDebrisPrograms()) return false;
  if (!orv::acquireSharedTarget(debris.source, width, height, format)) return false;
  // The bins follow the host viewport; nothing in them outlives a frame.
  if (debris.binTarget.width() != binCount(viewWidth) || debris.binTarget.height() != binCount(viewHeight)) {
    debris.binTarget.release();
    if (!debris.binTarget.create(binCount(viewWidth), binCount(viewHeight), GL_RGBA32F, "DebrisBins")) return false;
  }

  bool allAllocated = debris.atlasPair.allocated();
  for (const orv::TargetPair& stage : debris.stage) allAllocated = allAllocated && stage.allocated();
  if (width == debris.size[0] && height == debris.size[1] && allAllocated) return true;

  // The piece state survives size changes: only a missing target re-creates the set.
  if (!allAllocated) {
    auto releaseAll = [this] {
      for (orv::TargetPair& stage : debris.stage) stage.release();
      debris.atlasPair.release();
    };
    releaseAll();
    for (int m = 0; m < 2; ++m) {
      bool ok = true;
      for (int s = 0; s < 4 && ok; ++s) ok = debris.stage[s].member[m].create(orv::kDebrisPieces, 1, GL_RGBA32F, kStageLabels[s]);
      ok = ok && debris.atlasPair.member[m].create(orv::kDebrisAtlasWidth, orv::kDebrisAtlasHeight, GL_RGBA8, "DebrisAtlas");
      if (!ok) {
        releaseAll();
        return false;
      }
    }
    GLint saved[4];
    glGetIntegerv(GL_VIEWPORT, saved);
    for (int m = 0; m < 2; ++m) {
      for (orv::TargetPair& stage : debris.stage) stage.member[m].clear();
      debris.atlasPair.member[m].clear();
    }
    orv::setViewport(saved);
  }
  debris.size[0] = width;
  debris.size[1] = height;
  return true;
}

void FXBase::runDebrisSection(const FrameInfo& f) {
  ffglex::ScopedDebugGroup group("debris");
  // The pipeline only calls this after ensureDebrisTargets succeeded; stay safe if not.
  if (!debris.source || !debris.source->target.allocated() || !debris.atlasPair.allocated() || !debris.binTarget.allocated())
    return;
  for (const orv::TargetPair& stage : debris.stage)
    if (!stage.allocated()) return;

  const float aspect = debris.size[1] >= 1 ? float(debris.size[0]) / float(debris.size[1]) : 1.7778f;
  const float inertia = valueOr(refs.inertia, 1.0f);
  ++debris.frameCount;
  debris.ptime += fields.frameInterval;
  const orv::DebrisMaterial& mat =
      orv::debrisMaterial(orv::debrisMaterialRow(valueOr(refs.material, 0.0f), defaultMaterial));
  const float seed = orv::debrisSeed(debris.frameCount);

  const int d = debris.index & 1;
  const GLuint picture = debris.source->target.texture();
  const GLuint maskField = fields.maskHistoryPair.current().texture();
  const GLuint physField = fields.physicsPair.member[fields.physicsPair.index].texture();
  const GLuint motionField = motionFieldOn ? fields.motionPair.current().texture() : maskField;

  ffglex::ScopedFBORestore restore;

  // Simulation: four draws over the same inputs, one per state stage.
  {
    orv::PassScope pass(debris.sim, kSim);
    const ffglex::UniformSlots& u = pass.u;
    pass.sampler(kSim["fxTex"], picture);
    pass.sampler(kSim["s0Tex"], debris.stage[0].member[d].texture());
    pass.sampler(kSim["s1Tex"], debris.stage[1].member[d].texture());
    pass.sampler(kSim["s2Tex"], debris.stage[2].member[d].texture());
    pass.sampler(kSim["physTex"], physField);
    pass.sampler(kSim["fieldTex"], maskField);
    pass.sampler(kSim["motionTex"], motionField);
    pass.sampler(kSim["s3Tex"], debris.stage[3].member[d].texture());
    u.Set(kSim["useMotion"], motionFieldOn ? 1.0f : 0.0f);
    u.Set(kSim["dt"], fields.frameInterval);
    u.Set(kSim["amount"], valueOr(refs.debris, 0.0f));
    u.Set(kSim["inertia"], inertia);
    u.Set(kSim["seed"], seed);
    u.Set(kSim["aspect"], aspect);
    u.Set(kSim["mG"], mat.mG);
    u.Set(kSim["mTau"], mat.mTau);
    u.Set(kSim["mInherit"], mat.mInherit);
    u.Set(kSim["mPop"], mat.mPop);
    u.Set(kSim["mSpin"], mat.mSpin);
    u.Set(kSim["mLife"], mat.mLife);
    u.Set(kSim["mSizeMin"], mat.mSizeMin);
    u.Set(kSim["mSizeMax"], mat.mSizeMax);
    u.Set(kSim["mSpawn"], mat.mSpawn);
    u.Set(kSim["mDrip"], mat.mDrip);
    u.Set(kSim["mTurb"], mat.mTurb);
    u.Set(kSim["mSizeBy"], mat.mSizeBy);
    u.Set(kSim["mRest"], mat.mRest);
    u.Set(kSim["mFric"], mat.mFric);
    u.Set(kSim["mCollide"], valueOr(refs.collide, 1.0f) * mat.mCollide);
    u.Set(kSim["mFloor"], valueOr(refs.ground, 1.0f));
    for (int stage = 0; stage < 4; ++stage) {
      pass.target(debris.stage[stage].member[d ^ 1].framebuffer(), orv::kDebrisPieces, 1);
      u.Set(kSim["stage"], float(stage));
      drawQuad();
    }
  }

  // Atlas: tiles of pieces that spawned this frame take the picture; the rest carry over.
  {
    orv::PassScope pass(debris.atlas, kAtlas);
    pass.target(debris.atlasPair.member[d ^ 1].framebuffer(), orv::kDebrisAtlasWidth, orv::kDebrisAtlasHeight);
    pass.sampler(kAtlas["fxTex"], picture);
    pass.sampler(kAtlas["prevAtlas"], debris.atlasPair.member[d].texture());
    pass.sampler(kAtlas["s0Tex"], debris.stage[0].member[d ^ 1].texture());
    pass.sampler(kAtlas["s2Tex"], debris.stage[2].member[d ^ 1].texture());
    pass.u.Set(kAtlas["aspect"], aspect);
    drawQuad();
  }

  // Bins: which of the new state's pieces can touch each tile of the viewport.
  {
    orv::PassScope pass(debris.bins, kBin);
    const ffglex::UniformSlots& u = pass.u;
    pass.target(debris.binTarget);
    bindStages(pass, kBin["s0Tex"], d ^ 1);
    u.Set(kBin["lastDt"], fields.frameInterval);
    u.Set(kBin["aspect"], aspect);
    u.Set(kBin["mStretch"], mat.mStretch);
    u.Set(kBin["mExpand"], mat.mExpand);
    u.Set(kBin["mFlutA"], mat.mFlutA);
    u.Set(kBin["viewSize"], float(f.viewport[2]), float(f.viewport[3]));
    u.Set(kBin["binTile"], float(kBinTile));
    drawQuad();
  }
  restore.EndScope();
  debris.index = d ^ 1;
  orv::setViewport(f.viewport);

  // Render: the picture with the pieces, into the framebuffer bound on entry.
  {
    const int n = debris.index;
    orv::PassScope pass(debrisRenderProgramFor(mat.mShape), kRender);
    const ffglex::UniformSlots& u = pass.u;
    pass.sampler(kRender["fxTex"], picture);
    pass.sampler(kRender["atlasTex"], debris.atlasPair.member[n].texture());
    bindStages(pass, kRender["s0Tex"], n);
    pass.sampler(kRender["binTex"], debris.binTarget.texture());
    u.SetInt(kRender["binned"], 1);
    u.Set(kRender["viewSize"], float(f.viewport[2]), float(f.viewport[3]));
    u.Set(kRender["binTile"], float(kBinTile));
    u.Set(kRender["lastDt"], fields.frameInterval);
    u.Set(kRender["aspect"], aspect);
    u.Set(kRender["twinkle"], orv::twinklePhase(debris.ptime));
    u.SetInt(kRender["flickerStep"], orv::flickerStep(debris.ptime));
    u.Set(kRender["mLife"], mat.mLife);
    u.Set(kRender["mStretch"], mat.mStretch);
    u.Set(kRender["mExpand"], mat.mExpand);
    u.Set(kRender["mTwinkle"], mat.mTwinkle);
    u.Set(kRender["mAdditive"], mat.mAdditive);
    u.Set(kRender["mQuant"], mat.mQuant);
    u.Set(kRender["mFlutA"], mat.mFlutA);
    u.Set(kRender["mFlutW"], mat.mFlutW);
    u.SetInt(kRender["mShape"], mat.mShape);
    drawQuad();
  }
  orv::setViewport(f.viewport);
}
