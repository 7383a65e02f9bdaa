// Host side of the debris section: the three debris programs, the piece state
// and atlas targets, and the per-frame simulation, atlas and render passes.
#include <cmath>

#include "debris/MaterialTable.h"
#include "framework/FXBase.h"
#include "kit/ffglex/ScopedBindings.h"
#include "orv_shaders.h"
#include "pipeline/PassUtil.h"

namespace {

constexpr int kPieces = 96;
constexpr int kAtlasWidth = 384, kAtlasHeight = 256;
constexpr const char* kStageLabels[4] = {"DebrisStage0", "DebrisStage1", "DebrisStage2", "DebrisStage3"};

}  // namespace

bool FXBase::ensureDebrisPrograms() {
  if (debrisSimProgram.IsReady() && debrisRenderProgram.IsReady() && debrisAtlasProgram.IsReady()) return true;
  if (debrisProgramFailed) return false;
  const struct {
    ffglex::FFGLShader* program;
    const char* fragment;
    const char* label;
  } builds[] = {
      {&debrisSimProgram, orv::shaders::debris_sim_frag, "DebrisSim"},
      {&debrisRenderProgram, orv::shaders::debris_render_frag, "DebrisRender"},
      {&debrisAtlasProgram, orv::shaders::debris_atlas_frag, "DebrisAtlas"},
  };
  for (const auto& b : builds) {
    if (b.program->IsReady()) continue;
    if (!buildFullscreen(*b.program, b.fragment, b.label)) {
      debrisSimProgram.FreeGLResources();
      debrisRenderProgram.FreeGLResources();
      debrisAtlasProgram.FreeGLResources();
      debrisProgramFailed = true;
      return false;
    }
  }
  return true;
}

bool FXBase::ensureDebrisTargets(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  if (!ensureDebrisPrograms()) return false;
  if (!orv::acquireSharedTarget(debrisSource, width, height)) return false;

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
      for (int s = 0; s < 4 && ok; ++s) ok = debrisStage[s].member[m].create(kPieces, 1, GL_RGBA32F, kStageLabels[s]);
      ok = ok && debrisAtlas.member[m].create(kAtlasWidth, kAtlasHeight, GL_RGBA8, "DebrisAtlas");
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
  if (!debrisSource || !debrisSource->target.allocated() || !debrisAtlas.allocated()) return;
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
    orv::bindUnit(0, picture);
    orv::bindUnit(1, debrisStage[0].member[d].texture());
    orv::bindUnit(2, debrisStage[1].member[d].texture());
    orv::bindUnit(3, debrisStage[2].member[d].texture());
    orv::bindUnit(4, physField);
    orv::bindUnit(5, maskField);
    orv::bindUnit(6, motionField);
    orv::bindUnit(7, debrisStage[3].member[d].texture());
    p.SetInt("fxTex", 0);
    p.SetInt("s0Tex", 1);
    p.SetInt("s1Tex", 2);
    p.SetInt("s2Tex", 3);
    p.SetInt("physTex", 4);
    p.SetInt("fieldTex", 5);
    p.SetInt("motionTex", 6);
    p.SetInt("s3Tex", 7);
    p.Set("useMotion", motionFieldOn ? 1.0f : 0.0f);
    p.Set("dt", frameInterval);
    p.Set("amount", valueOr(refs.debris, 0.0f));
    p.Set("inertia", inertia);
    p.Set("seed", seed);
    p.Set("aspect", aspect);
    p.Set("mG", mat.mG);
    p.Set("mTau", mat.mTau);
    p.Set("mInherit", mat.mInherit);
    p.Set("mPop", mat.mPop);
    p.Set("mSpin", mat.mSpin);
    p.Set("mLife", mat.mLife);
    p.Set("mSizeMin", mat.mSizeMin);
    p.Set("mSizeMax", mat.mSizeMax);
    p.Set("mSpawn", mat.mSpawn);
    p.Set("mDrip", mat.mDrip);
    p.Set("mTurb", mat.mTurb);
    p.Set("mSizeBy", mat.mSizeBy);
    p.Set("mRest", mat.mRest);
    p.Set("mFric", mat.mFric);
    p.Set("mCollide", valueOr(refs.collide, 1.0f) * mat.mCollide);
    p.Set("mFloor", valueOr(refs.ground, 1.0f));
    glViewport(0, 0, kPieces, 1);
    for (int stage = 0; stage < 4; ++stage) {
      glBindFramebuffer(GL_FRAMEBUFFER, debrisStage[stage].member[d ^ 1].framebuffer());
      p.Set("stage", float(stage));
      drawQuad();
    }
    orv::unbindUnits({0, 1, 2, 3, 4, 5, 6, 7});
    glUseProgram(0);
  }

  // Atlas: tiles of pieces that spawned this frame take the picture; the rest carry over.
  {
    ffglex::FFGLShader& p = debrisAtlasProgram;
    glBindFramebuffer(GL_FRAMEBUFFER, debrisAtlas.member[d ^ 1].framebuffer());
    glViewport(0, 0, kAtlasWidth, kAtlasHeight);
    p.Use();
    orv::bindUnit(0, picture);
    orv::bindUnit(1, debrisAtlas.member[d].texture());
    orv::bindUnit(2, debrisStage[0].member[d ^ 1].texture());
    orv::bindUnit(3, debrisStage[2].member[d ^ 1].texture());
    p.SetInt("fxTex", 0);
    p.SetInt("prevAtlas", 1);
    p.SetInt("s0Tex", 2);
    p.SetInt("s2Tex", 3);
    p.Set("aspect", aspect);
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
    ffglex::FFGLShader& p = debrisRenderProgram;
    p.Use();
    orv::bindUnit(0, picture);
    orv::bindUnit(1, debrisAtlas.member[n].texture());
    for (int s = 0; s < 4; ++s) orv::bindUnit(2 + s, debrisStage[s].member[n].texture());
    p.SetInt("fxTex", 0);
    p.SetInt("atlasTex", 1);
    p.SetInt("s0Tex", 2);
    p.SetInt("s1Tex", 3);
    p.SetInt("s2Tex", 4);
    p.SetInt("s3Tex", 5);
    p.Set("lastDt", frameInterval);
    p.Set("aspect", aspect);
    p.Set("ptime", ptime);
    p.Set("mLife", mat.mLife);
    p.Set("mStretch", mat.mStretch);
    p.Set("mExpand", mat.mExpand);
    p.Set("mTwinkle", mat.mTwinkle);
    p.Set("mAdditive", mat.mAdditive);
    p.Set("mQuant", mat.mQuant);
    p.Set("mFlutA", mat.mFlutA);
    p.Set("mFlutW", mat.mFlutW);
    p.SetInt("mShape", mat.mShape);
    drawQuad();
    orv::unbindUnits({0, 1, 2, 3, 4, 5});
    glUseProgram(0);
  }
  orv::setViewport(f.viewport);
}
