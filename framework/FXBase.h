// FXBase: the base class of every effect of the framework. An effect declares
// its own parameters in its constructor and ends it with FinishEffect; FXBase
// adds the common parameters, assembles the program texts, builds the
// programs with the GL context and runs the frame pipeline.
#pragma once
#include <cstdint>
#include <string>

#include "debris/DebrisRenderText.h"
#include "diagnostics/PerfLog.h"
#include "framework/EffectOptions.h"
#include "framework/MainVariants.h"
#include "kit/ffglex/FFGLShader.h"
#include "kit/ffglqs/Effect.h"
#include "pipeline/OffscreenTarget.h"
#include "pipeline/SharedTargetPool.h"
#include "plugin/HostTime.h"

struct FXBaseTestAccess;  // defined by the test suite to look inside

class FXBase : public ffglqs::Effect {
 public:
  FXBase();
  ~FXBase() override;

  FFResult setupGl() override;
  FFResult drawFrame(ProcessOpenGLStruct* pGL) override;
  void teardownGl() override;
  void UpdateTime() override;
  // Keeps the host time in seconds whatever unit the host sends.
  FFResult SetTime(double time) override;

  // Effect hooks, called by drawFrame only.
  virtual void OnBeforeDraw() {}
  virtual void OnAfterDraw() {}
  virtual void OnFieldsReady() {}
  virtual void OnBindBrand(GLuint program) { (void)program; }
  virtual void OnUnbindBrand() {}

  // Construction-time configuration, fixed once FinishEffect has run.
  std::int32_t defaultMaterial = 0;
  bool brandOn = false;
  bool motionFieldOn = false;
  bool stateOn = false;
  std::int32_t echoCount = 0;
  float echoScale = 0.5f;
  float echoInterval = 0.1f;
  bool preOn = false;
  float preScale = 0.5f;
  double prePixelCap = 1036800.0;
  std::int32_t preFixedSize[2] = {0, 0};
  std::string preSource;
  float stateScale = 1.0f;
  std::int32_t stateIterations = 1;
  std::string stateSource;
  bool motionRevealOn = false;
  bool genericInertiaOn = false;

 protected:
  // Requests a derived constructor may make before FinishEffect.
  void EnableState() { stateOn = true; }
  void EnableHistory(std::int32_t count) { echoCount = count < 1 ? 1 : (count > 4 ? 4 : count); }
  void EnablePre() { preOn = true; }

  // Ends every effect constructor.
  void FinishEffect(const std::string& fragmentSource, orv::Studio3D studio3D, orv::DefaultMaterial material,
                    orv::ScopeDefault scope);

 private:
  friend struct ::FXBaseTestAccess;

  // Parameters read by name each frame, looked up once after FinishEffect.
  struct ParamRefs {
    ffglqs::Param* maskSource = nullptr;
    ffglqs::Param* scope = nullptr;
    ffglqs::Param* lumaKey = nullptr;
    ffglqs::Param* edgeSmooth = nullptr;
    ffglqs::Param* motionMode = nullptr;
    ffglqs::Param* motion = nullptr;
    ffglqs::Param* motionSens = nullptr;
    ffglqs::Param* motionDecay = nullptr;
    ffglqs::Param* inertia = nullptr;
    ffglqs::Param* renderScale = nullptr;
    ffglqs::Param* debris = nullptr;
    ffglqs::Param* material = nullptr;
    ffglqs::Param* collide = nullptr;
    ffglqs::Param* ground = nullptr;
    ffglqs::Param* delay = nullptr;
  };
  static float valueOr(const ffglqs::Param* p, float fallback) { return p ? p->GetValue() : fallback; }

  // Everything a frame derives before its passes run.
  struct FrameInfo {
    GLuint inputTexture = 0;
    int allocatedWidth = 0, allocatedHeight = 0;
    float maxUV[2] = {1, 1};
    int fieldH = 16;
    float fieldTexel[2] = {1.0f / 480.0f, 1.0f / 16.0f};
    GLint viewport[4] = {0, 0, 0, 0};
    float scale = 1.0f;
    int rw = 16, rh = 16, rhRaw = 16;
    bool largeOutput = false;
    float maskMode = 0.0f;
    float lumaKey = 0.12f;
    float edgeSmooth = 0.8f;
    float smoothKeep = 0.0f;
    bool revealRequested = false;
    bool personScope = true;
    GLuint frameInput = 0;  // host input, or the stabilised copy
  };

  // Frame pipeline sections.
  bool ensureFieldTargets(int width, int height);
  // width x height: the render size; viewWidth x viewHeight: the host viewport the pieces are drawn over.
  bool ensureDebrisTargets(int width, int height, int viewWidth, int viewHeight);
  bool ensureDebrisPrograms();
  ffglex::FFGLShader& debrisRenderProgramFor(int shape);
  // Stage textures 0-3 of pair member `member` on units firstUnit.., samplers from slot s0Slot on.
  void bindStages(const ffglex::UniformSlots& u, int s0Slot, int firstUnit, int member);
  void runStabilisationSection(FrameInfo& f);
  void runFieldSection(FrameInfo& f);
  void runHistorySection(const FrameInfo& f);
  void runPreSection(const FrameInfo& f);
  void runStateSection(const FrameInfo& f);
  // Returns true when the main pass drew into the debris source target.
  bool runMainSection(const FrameInfo& f, bool& drewScaled);
  void runBlitSection(const FrameInfo& f);
  void runDebrisSection(const FrameInfo& f);
  // Draws the shared quad with `program` into the bound framebuffer.
  void drawQuad() const { quad.Draw(); }
  // A first-need program: built at once in an instance's first frame, later
  // started off the frame path where the driver can, so a setting switched on
  // in a show never waits for a compile. True once ready; `failed` remembers
  // (first-need programs fail silently).
  bool readyOnNeed(ffglex::FFGLShader& program, const std::string& fragment, const char* label, bool& failed);
  void releaseAllGl();
  void resetBookkeeping();

  ParamRefs refs;

  // Programs built by setupGl.
  ffglex::FFGLShader maskProgram, blurProgram, motionProgram, stateProgram, preProgram, copyProgram,
      physicsSignalProgram, physicsProgram, stabiliseProgram, maskHistoryProgram, inertiaSmoothProgram;
  // Programs built on first need, each group with a remembered failure.
  ffglex::FFGLShader revealProgram, blitProgram, debrisSimProgram, debrisRenderProgram, debrisAtlasProgram,
      debrisBinProgram;
  bool revealProgramFailed = false;
  bool blitProgramFailed = false;
  bool debrisProgramFailed = false;
  // Render programs with one shape written in, built once a shape has held.
  ffglex::FFGLShader debrisShapePrograms[orv::kDebrisShapeCount];
  bool debrisShapeFailed[orv::kDebrisShapeCount] = {};
  int debrisShape = -1;
  int debrisShapeHeld = 0;
  bool startedUp = false;  // the first frame is done: later builds go off the frame path
  // Specialised copies of the main program.
  orv::MainVariants mainVariants;

  // Render targets.
  orv::OffscreenTarget echoSlots[4];
  orv::OffscreenTarget preTarget;
  orv::TargetPair statePair;
  orv::TargetPair motionPair;
  orv::TargetPair physicsPair;
  orv::TargetPair springPair;  // shares physicsPair.index
  orv::OffscreenTarget inertiaField;
  orv::OffscreenTarget physicsSignal;  // the field grown by a border, RGBA32F
  orv::TargetPair debrisStage[4];  // all four use debrisIndex
  orv::TargetPair debrisAtlas;
  orv::OffscreenTarget debrisBins;  // pieces per tile of the host viewport
  orv::TargetPair stabilisedPair;
  orv::TargetPair revealPair;
  orv::TargetPair maskHistoryPair;
  orv::OffscreenTarget fieldA, fieldB;
  orv::SharedTarget* scaledTarget = nullptr;
  orv::SharedTarget* debrisSource = nullptr;

  // Stored sizes (0 = not allocated).
  int fieldSize[2] = {0, 0};
  int stabilisedSize[2] = {0, 0};
  int echoSize[2] = {0, 0};
  int preSize[2] = {0, 0};
  int stateSize[2] = {0, 0};
  int debrisSize[2] = {0, 0};
  int scaledSize[2] = {0, 0};

  // Warm-up counters.
  int maskHistoryWarm = 2, motionWarm = 2, physicsWarm = 2, stabilisedWarm = 2, revealWarm = 2;

  // Frame bookkeeping.
  float frameInterval = 1.0f / 60.0f;
  double lastPhysicsTime = -1.0;
  bool stabilisationWasOn = false;
  bool revealWasOn = false;
  int echoWriteIndex = 0;
  double lastCaptureTime = -1.0;
  double captureTime[4] = {0, 0, 0, 0};
  double lastStateTime = -1.0;
  float stateDt = 1.0f / 60.0f;
  float barCount = 0.0f;
  float lastBarPhase = 0.0f;
  int debrisIndex = 0;
  std::uint32_t debrisFrameCount = 0;
  float ptime = 0.0f;
  orv::HostTimeUnit hostUnit;

  orv::PerfLogState perfLog;
};
