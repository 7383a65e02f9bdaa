// Host side of the debris section: the four debris programs, the piece state,
// atlas and bin targets, and the per-frame simulation, atlas, binning and
// render passes.
#include <cmath>

#include "debris/MaterialTable.h"
#include "framework/FXBase.h"
#include "kit/ffglex/ScopedBindings.h"
#include "pipeline/PassUtil.h"

namespace {

// Output pixels per side of a binning tile. Smaller tiles fit the pieces more
// tightly but cost more binning fragments, each looking at all the pieces.
constexpr int kBinTile = 8;
constexpr const char* kStageLabels[4] = {"DebrisStage0", "DebrisStage1", "DebrisStage2", "DebrisStage3"};

// The uniforms each pass writes per frame, resolved once per linked program.
constexpr ffglex::UniformNames kSim{"fxTex", "s0Tex", "s1Tex", "s2Tex", "physTex", "fieldTex", "motionTex", "s3Tex",
                                    "useMotion", "dt", "amount", "inertia", "seed", "aspect", "mG", "mTau", "mInherit",
                                    "mPop", "mSpin", "mLife", "mSizeMin", "mSizeMax", "mSpawn", "mDrip", "mTurb",
                                    "mSizeBy", "mRest", "mFric", "mCollide", "mFloor", "stage"};
constexpr ffglex::UniformNames kAtlas{"fxTex", "prevAtlas", "s0Tex", "s2Tex", "aspect"};
constexpr ffglex::UniformNames kBin{"s0Tex",    "s1Tex",   "s2Tex",  "s3Tex",    "lastDt", "aspect",
                                    "mStretch", "mExpand", "mFlutA", "viewSize", "binTile"};
constexpr ffglex::UniformNames kRender{"fxTex", "atlasTex", "s0Tex", "s1Tex", "s2Tex", "s3Tex", "binTex", "binned",
                                       "viewSize", "binTile", "lastDt", "aspect", "ptime", "mLife", "mStretch",
                                       "mExpand", "mTwinkle", "mAdditive", "mQuant", "mFlutA", "mFlutW", "mShape"};

// Frames a material's shape must hold before its own render program is
// built, so stepping through materials does not compile at every step.
constexpr int kShapeHoldFrames = 24;

int binCount(int pixels) { return (pixels + kBinTile - 1) / kBinTile; }

}  // namespace

bool FXBase::ensureDebrisPrograms() {
  const struct {
    ffglex::FFGLShader* program;
    const std::string& fragment;
    const char* label;
  } builds[] = {
      {&debrisSimProgram, orv::debrisProgramText(orv::DebrisPass::Sim), "DebrisSim"},
      {&debrisRenderProgram, orv::debrisProgramText(orv::DebrisPass::Render), "DebrisRender"},
      {&debrisAtlasProgram, orv::debrisProgramText(orv::DebrisPass::Atlas), "DebrisAtlas"},
      {&debrisBinProgram, orv::debrisProgramText(orv::DebrisPass::Bin), "DebrisBins"},
  };
  bool ready = true;
  for (const auto& b : builds) ready = readyOnNeed(*b.program, b.fragment, b.label, debrisProgramFailed) && ready;
  if (debrisProgramFailed)
    for (const auto& b : builds) b.program->FreeGLResources();
  return ready && !debrisProgramFailed;
}

void FXBase::bindStages(const ffglex::UniformSlots& u, int s0Slot, int firstUnit, int member) {
  // The four stage samplers sit in consecutive slots and take consecutive units.
  for (int s = 0; s < 4; ++s) {
    orv::bindUnit(firstUnit + s, debrisStage[s].member[member].texture());
    u.SetInt(s0Slot + s, firstUnit + s);
  }
}

ffglex::FFGLShader& FXBase::debrisRenderProgramFor(int shape) {
  const int s = orv::debrisShapeIndex(shape);
  ffglex::FFGLShader& own = debrisShapePrograms[s];
  // A shape met before draws with its own program at once.
  if (own.IsReady()) return own;
  if (s != debrisShape) {
    debrisShape = s;
    debrisShapeHeld = 0;
  }
  if (debrisShapeHeld < kShapeHoldFrames) {
    ++debrisShapeHeld;
    return debrisRenderProgram;
  }
  // A specialisation: never worth a frame's wait on a driver without a compile thread.
  if (startedUp && ffglex::FFGLShader::CompilesInParallel())
    readyOnNeed(own, orv::debrisRenderText(s), "DebrisRenderShape", debrisShapeFailed[s]);
  return own.IsReady() ? own : debrisRenderProgram;
}

bool FXBase::ensureDebrisTargets(int width, int height, int viewWidth, int viewHeight) {
  if (width <= 0 || height <= 0 || viewWidth <= 0 || viewHeight <= 0) return false;
  if (!ensureDebrisPrograms()) return false;
  if (!orv::acquireSharedTarget(debrisSource, width, height)) return false;
  // The bins follow the host viewport; nothing in them outlives a frame.
  if (debrisBins.width() != binCount(viewWidth) || debrisBins.height() != binCount(viewHeight)) {
    debrisBins.release();
    if (!debrisBins.create(binCount(viewWidth), binCount(viewHeight), GL_RGBA32F, "DebrisBins")) return false;
  }

  bool allAllocated = debrisAtlas.allocated();
  for (const orv::TargetPair& stage : debrisStage) allAllocated = allAllocated && stage.allocated();
  if (width == debrisSize[0] && height == debrisSize[1] && allAllocated) return true;

  // The piece state survives size changes: only a missing target re-creates the set.
  if (!allAllocated) {
    auto releaseAll = [this] {
      for (orv::TargetPair& stage : debrisStage) stage.release();
      debrisAtlas.release();
    };
    releaseAll();
    for (int m = 0; m < 2; ++m) {
      bool ok = true;
      for (int s = 0; s < 4 && ok; ++s)
        ok = debrisStage[s].member[m].create(orv::kDebrisPieces, 1, GL_RGBA32F, kStageLabels[s]);
      ok = ok && debrisAtlas.member[m].create(orv::kDebrisAtlasWidth, orv::kDebrisAtlasHeight, GL_RGBA8, "DebrisAtlas");
      if (!ok) {
        releaseAll();
        return false;
      }
    }
    GLint saved[4];
    glGetIntegerv(GL_VIEWPORT, saved);
    for (int m = 0; m < 2; ++m) {
      for (orv::TargetPair& stage : debrisStage) stage.member[m].clear();
      debrisAtlas.member[m].clear();
    }
    orv::setViewport(saved);
  }
  debrisSize[0] = width;
  debrisSize[1] = height;
  return true;
}

void FXBase::runDebrisSection(const FrameInfo& f) {
  // The pipeline only calls this after ensureDebrisTargets succeeded; stay safe if not.
  if (!debrisSource || !debrisSource->target.allocated() || !debrisAtlas.allocated() || !debrisBins.allocated())
    return;
  for (const orv::TargetPair& stage : debrisStage)
    if (!stage.allocated()) return;

  const float aspect = debrisSize[1] >= 1 ? float(debrisSize[0]) / float(debrisSize[1]) : 1.7778f;
  const float inertia = valueOr(refs.inertia, 1.0f);
  ++debrisFrameCount;
  ptime = std::fmod(ptime + frameInterval, 4096.0f);
  const orv::DebrisMaterial& mat =
      orv::debrisMaterial(orv::debrisMaterialRow(valueOr(refs.material, 0.0f), defaultMaterial));
  const float seed = float(debrisFrameCount % 9973u) * 0.61803f + 1.0f;

  const int d = debrisIndex & 1;
  const GLuint picture = debrisSource->target.texture();
  const GLuint maskField = maskHistoryPair.current().texture();
  const GLuint physField = physicsPair.member[physicsPair.index].texture();
  const GLuint motionField = motionFieldOn ? motionPair.current().texture() : maskField;

  ffglex::ScopedFBORestore restore;

  // Simulation: four draws over the same inputs, one per state stage.
  {
    ffglex::FFGLShader& p = debrisSimProgram;
    p.Use();
    const ffglex::UniformSlots u = p.Slots(kSim);
    orv::bindUnit(0, picture);
    orv::bindUnit(1, debrisStage[0].member[d].texture());
    orv::bindUnit(2, debrisStage[1].member[d].texture());
    orv::bindUnit(3, debrisStage[2].member[d].texture());
    orv::bindUnit(4, physField);
    orv::bindUnit(5, maskField);
    orv::bindUnit(6, motionField);
    orv::bindUnit(7, debrisStage[3].member[d].texture());
    u.SetInt(kSim["fxTex"], 0);
    u.SetInt(kSim["s0Tex"], 1);
    u.SetInt(kSim["s1Tex"], 2);
    u.SetInt(kSim["s2Tex"], 3);
    u.SetInt(kSim["physTex"], 4);
    u.SetInt(kSim["fieldTex"], 5);
    u.SetInt(kSim["motionTex"], 6);
    u.SetInt(kSim["s3Tex"], 7);
    u.Set(kSim["useMotion"], motionFieldOn ? 1.0f : 0.0f);
    u.Set(kSim["dt"], frameInterval);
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
    glViewport(0, 0, orv::kDebrisPieces, 1);
    for (int stage = 0; stage < 4; ++stage) {
      glBindFramebuffer(GL_FRAMEBUFFER, debrisStage[stage].member[d ^ 1].framebuffer());
      u.Set(kSim["stage"], float(stage));
      drawQuad();
    }
    orv::unbindUnits({0, 1, 2, 3, 4, 5, 6, 7});
    glUseProgram(0);
  }

  // Atlas: tiles of pieces that spawned this frame take the picture; the rest carry over.
  {
    ffglex::FFGLShader& p = debrisAtlasProgram;
    glBindFramebuffer(GL_FRAMEBUFFER, debrisAtlas.member[d ^ 1].framebuffer());
    glViewport(0, 0, orv::kDebrisAtlasWidth, orv::kDebrisAtlasHeight);
    p.Use();
    const ffglex::UniformSlots u = p.Slots(kAtlas);
    orv::bindUnit(0, picture);
    orv::bindUnit(1, debrisAtlas.member[d].texture());
    orv::bindUnit(2, debrisStage[0].member[d ^ 1].texture());
    orv::bindUnit(3, debrisStage[2].member[d ^ 1].texture());
    u.SetInt(kAtlas["fxTex"], 0);
    u.SetInt(kAtlas["prevAtlas"], 1);
    u.SetInt(kAtlas["s0Tex"], 2);
    u.SetInt(kAtlas["s2Tex"], 3);
    u.Set(kAtlas["aspect"], aspect);
    drawQuad();
    orv::unbindUnits({0, 1, 2, 3});
    glUseProgram(0);
  }

  // Bins: which of the new state's pieces can touch each tile of the viewport.
  {
    ffglex::FFGLShader& p = debrisBinProgram;
    glBindFramebuffer(GL_FRAMEBUFFER, debrisBins.framebuffer());
    glViewport(0, 0, debrisBins.width(), debrisBins.height());
    p.Use();
    const ffglex::UniformSlots u = p.Slots(kBin);
    bindStages(u, kBin["s0Tex"], 0, d ^ 1);
    u.Set(kBin["lastDt"], frameInterval);
    u.Set(kBin["aspect"], aspect);
    u.Set(kBin["mStretch"], mat.mStretch);
    u.Set(kBin["mExpand"], mat.mExpand);
    u.Set(kBin["mFlutA"], mat.mFlutA);
    u.Set(kBin["viewSize"], float(f.viewport[2]), float(f.viewport[3]));
    u.Set(kBin["binTile"], float(kBinTile));
    drawQuad();
    orv::unbindUnits({0, 1, 2, 3});
    glUseProgram(0);
  }
  restore.EndScope();
  debrisIndex = d ^ 1;
  orv::setViewport(f.viewport);

  // Render: the picture with the pieces, into the framebuffer bound on entry.
  {
    const int n = debrisIndex;
    ffglex::FFGLShader& p = debrisRenderProgramFor(mat.mShape);
    p.Use();
    const ffglex::UniformSlots u = p.Slots(kRender);
    orv::bindUnit(0, picture);
    orv::bindUnit(1, debrisAtlas.member[n].texture());
    bindStages(u, kRender["s0Tex"], 2, n);
    orv::bindUnit(6, debrisBins.texture());
    u.SetInt(kRender["fxTex"], 0);
    u.SetInt(kRender["atlasTex"], 1);
    u.SetInt(kRender["binTex"], 6);
    u.SetInt(kRender["binned"], 1);
    u.Set(kRender["viewSize"], float(f.viewport[2]), float(f.viewport[3]));
    u.Set(kRender["binTile"], float(kBinTile));
    u.Set(kRender["lastDt"], frameInterval);
    u.Set(kRender["aspect"], aspect);
    u.Set(kRender["ptime"], ptime);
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
    orv::unbindUnits({0, 1, 2, 3, 4, 5, 6});
    glUseProgram(0);
  }
  orv::setViewport(f.viewport);
}
