// FXBase: the base class of every effect of the framework. An effect declares
// its own parameters in its constructor and ends it with FinishEffect; FXBase
// adds the common parameters, assembles the program texts, builds the
// programs with the GL context and runs the frame pipeline.
#pragma once
#include <cstdint>
#include <string>

#include "clock/HostTime.h"
#include "clock/ShowPhases.h"
#include "diagnostics/PerfLog.h"
#include "framework/DebrisRenderText.h"
#include "framework/EffectOptions.h"
#include "framework/MainVariants.h"
#include "kit/ffglex/FFGLShader.h"
#include "kit/ffglqs/Effect.h"
#include "pipeline/OffscreenTarget.h"
#include "pipeline/SharedTargetPool.h"

namespace orv {
class PassScope;
}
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
  // The main pass's program, bound, before OnBeforeDraw: for the effect's own
  // uniforms, written through the program's slots (resolved once per link).
  virtual void OnMainProgram(ffglex::FFGLShader& program) { (void)program; }
  virtual void OnAfterDraw() {}
  virtual void OnFieldsReady() {}
  virtual void OnBindBrand(GLuint program) { (void)program; }
  virtual void OnUnbindBrand() {}

  // Construction-time configuration, fixed once FinishEffect has run.
  std::int32_t defaultMaterial = 0;
  bool brandOn = false;
  bool motionFieldOn = false;
  bool motionReadByEffect = false;  // the effect's own passes sample the motion field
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
    bool debrisRequested = false;  // "Material" not None and "Debris" above 0.001
    GLuint frameInput = 0;  // host input, or the stabilised copy
    GLenum pictureFormat = GL_RGBA8;  // of the full-size targets the picture passes (PictureFormat.h)
  };

  // Frame pipeline sections.
  bool ensureFieldTargets(int width, int height);
  // width x height: the render size; viewWidth x viewHeight: the host viewport the pieces are drawn over.
  // `format`: the debris source's, the frame's picture format.
  bool ensureDebrisTargets(int width, int height, int viewWidth, int viewHeight, GLenum format);
  bool ensureDebrisPrograms();
  ffglex::FFGLShader& debrisRenderProgramFor(int shape);
  // Stage textures 0-3 of pair member `member` on the pass's next units, samplers from slot s0Slot on.
  void bindStages(orv::PassScope& pass, int s0Slot, int member);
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
  // Calls f on every section, in drawing order.
  template <typename F>
  void forEachSection(F&& f) {
    f(stab);
    f(fields);
    f(echoes);
    f(pre);
    f(state);
    f(mainPass);
    f(blit);
    f(debris);
  }

  ParamRefs refs;

  // The frame's sections in drawing order. Each owns its programs, targets,
  // sizes, warm-up counters and bookkeeping: release() frees its GL objects
  // (context current), reset() forgets what the released context knew.
  // Sizes read 0 while not allocated; warm-up counters start at 2.

  // "stabilise": the steadied input alpha and the motion-reveal field.
  struct StabiliseSection {
    ffglex::FFGLShader program;
    ffglex::FFGLShader reveal;  // first need
    orv::TargetPair stabilised;
    orv::TargetPair revealPair;
    int size[2] = {0, 0};
    int stabilisedWarm = 2, revealWarm = 2;
    bool wasOn = false, revealWasOn = false;
    bool revealFailed = false;
    void release();
    void reset();
  };
  // "fields": mask, blur, mask history, motion, physics and inertia smoothing.
  struct FieldSection {
    ffglex::FFGLShader mask, blur, blurFull, maskHistory, motion, physicsSignal, physics, inertiaSmooth;
    orv::OffscreenTarget fieldA, fieldB;
    orv::OffscreenTarget tapsA, tapsB;  // RG16F, second attachments of A's and B's framebuffers
    orv::TargetPair maskHistoryPair;
    orv::TargetPair motionPair;
    orv::TargetPair physicsPair;
    orv::TargetPair springPair;  // shares physicsPair.index
    orv::OffscreenTarget signal;  // the field grown by a border, RGBA32F
    orv::OffscreenTarget neighbours;  // physics' neighbour taps, second attachment of both mask history members
    orv::OffscreenTarget inertiaField;
    int size[2] = {0, 0};
    int maskHistoryWarm = 2, motionWarm = 2, physicsWarm = 2;
    bool motionIdle = false;  // skipped for want of a reader: clear before it runs again
    float frameInterval = 1.0f / 60.0f;  // the host clock's last step, read by every later section
    double lastPhysicsTime = -1.0;
    void release();
    void reset();
  };
  // "echoes": earlier frames captured at an interval.
  struct EchoSection {
    ffglex::FFGLShader copy;
    orv::OffscreenTarget slots[4];
    int size[2] = {0, 0};
    int writeIndex = 0;
    double lastCaptureTime = -1.0;
    double captureTime[4] = {0, 0, 0, 0};  // kept: a refill writes them all
    void release();
    void reset();
  };
  // "pre": the effect's own pre-pass.
  struct PreSection {
    ffglex::FFGLShader program;
    orv::OffscreenTarget target;
    int size[2] = {0, 0};
    void release();
    void reset();
  };
  // "state": the effect's iterated state passes.
  struct StateSection {
    ffglex::FFGLShader program;
    orv::TargetPair pair;
    int size[2] = {0, 0};
    double lastTime = -1.0;
    float dt = 1.0f / 60.0f;  // kept: each frame sets it before use
    void release();
    void reset();
  };
  // "main": the effect's program, specialised copies of it and the beat clock.
  struct MainSection {
    orv::MainVariants variants;
    // Seconds of show drawn (steps of at most 1/15 s): neighbour
    // variants are prepared only once a show has settled.
    double played = 0.0;
    double lastTime = -1.0;
    std::int64_t barCount = 0;  // kept across contexts: the beat clock runs on
    float lastBarPhase = 0.0f;
    // The `beatClock` uniform: bars counted modulo kBarWrap, plus the bar's phase.
    float beatClock(float barPhase) const { return float(barCount % orv::kBarWrap) + barPhase; }
    void release();
    void reset() {}
  };
  // "blit": a reduced render brought up to the host size.
  struct BlitSection {
    ffglex::FFGLShader program;  // first need
    orv::SharedTarget* target = nullptr;
    int size[2] = {0, 0};
    bool failed = false;
    void release();
    void reset();
  };
  // "debris": the piece state, atlas and bins, and the programs that run them.
  struct DebrisSection {
    ffglex::FFGLShader sim, render, atlas, bins;  // first need, one failure for all
    bool failed = false;
    // Render programs with one shape written in, built once a shape has held.
    ffglex::FFGLShader shapes[orv::kDebrisShapeCount];
    bool shapeFailed[orv::kDebrisShapeCount] = {};
    int shape = -1;
    int shapeHeld = 0;
    orv::TargetPair stage[4];  // all four use `index`
    orv::TargetPair atlasPair;
    orv::OffscreenTarget binTarget;  // pieces per tile of the host viewport
    orv::SharedTarget* source = nullptr;  // the main pass draws the picture here
    int size[2] = {0, 0};
    // Kept across contexts: the piece state restarts cleared, the seed and clock run on.
    int index = 0;
    std::uint32_t frameCount = 0;
    double ptime = 0.0;  // the debris clock in seconds, never wrapped
    void release();
    void reset();
  };

  StabiliseSection stab;
  FieldSection fields;
  EchoSection echoes;
  PreSection pre;
  StateSection state;
  MainSection mainPass;
  BlitSection blit;
  DebrisSection debris;

  bool startedUp = false;  // the first frame is done: later builds go off the frame path
  orv::HostTimeUnit hostUnit;
  orv::PerfLogState perfLog;
};
