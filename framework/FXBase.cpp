#include "framework/FXBase.h"

#include <algorithm>
#include <cmath>

#include "clock/Clock.h"
#include "framework/CommonParameters.h"
#include "framework/PassPrograms.h"
#include "framework/ShaderAssembly.h"
#include "framework/ShaderPieces.h"
#include "kit/Log.h"
#include "kit/os/OS.h"
#include "pipeline/PassTiming.h"

FXBase::FXBase() : ffglqs::Effect(false) {
  SetMinInputs(1);
  SetMaxInputs(1);
}

// CPU memory only: GL objects are gone by now (teardownGl released them).
FXBase::~FXBase() = default;

void FXBase::FinishEffect(const std::string& fragmentSource, orv::Studio3D studio3D, orv::DefaultMaterial material,
                          orv::ScopeDefault scope) {
  const bool make3D = studio3D == orv::Studio3D::Offered;
  const auto defaultMaterial_ = static_cast<std::int32_t>(material);
  const auto scopeKind = static_cast<std::int32_t>(scope);
  defaultMaterial = std::clamp<std::int32_t>(defaultMaterial_, 0, 9);

  const orv::CommonParameterResult common = orv::appendCommonParameters(*this, make3D, scopeKind);
  motionRevealOn = common.motionGroupAdded;
  motionFieldOn = common.motionGroupAdded;

  motionReadByEffect = motionFieldOn && orv::readsMotionField(fragmentSource);
  genericInertiaOn = orv::usesGenericInertia(fragmentSource);
  orv::MainSwitches switches;
  switches.genericInertia = genericInertiaOn;
  switches.make3D = make3D;
  switches.motionReveal = motionRevealOn;
  switches.brand = brandOn;
  SetFragmentShader(orv::buildMainProgramText(fragmentSource, switches));
  if (preOn) preSource = orv::buildPreProgramText(fragmentSource);
  if (stateOn) stateSource = orv::buildStateProgramText(fragmentSource);

  refs.maskSource = FindParam("Mask_Source");
  refs.scope = FindParam("Scope");
  refs.lumaKey = FindParam("Luma_Key");
  refs.edgeSmooth = FindParam("Edge_Smooth");
  refs.motionMode = FindParam("Motion_Mode");
  refs.motion = FindParam("Motion");
  refs.motionSens = FindParam("Motion_Sens");
  refs.motionDecay = FindParam("Motion_Decay");
  refs.inertia = FindParam("Inertia");
  refs.renderScale = FindParam("Render_Scale");
  refs.debris = FindParam("Debris");
  refs.material = FindParam("Material");
  refs.collide = FindParam("Collide");
  refs.ground = FindParam("Ground");
  refs.delay = FindParam("Delay");
}

void FXBase::UpdateTime() {
  orv::advanceClock(clock, hostTime, os::realtimeNanos(), orv::hostClockMode());
}

FFResult FXBase::SetTime(double time) {
  const orv::HostTimeUnit::Reading r = hostUnit.read(time);
  if (r.rescale != 1.0) {
    // The unit was read differently once the gaps spoke: the times kept from
    // earlier frames move to the new reading so no section sees a jump.
    for (double* kept : {&fields.lastPhysicsTime, &echoes.lastCaptureTime, &state.lastTime})
      if (*kept >= 0.0) *kept *= r.rescale;
    for (double& t : echoes.captureTime) t *= r.rescale;
    hostTime *= r.rescale;
    if (orv::hostClockMode() && clock.frame > 0) {
      clock.previousSeconds = hostTime;
      clock.previousTime = float(std::fmod(hostTime, ffglqs::Clock::kTimeWrap));
    }
  }
  if (r.usable) hostTime = r.seconds;
  return FF_SUCCESS;
}

bool FXBase::readyOnNeed(ffglex::FFGLShader& program, const std::string& fragment, const char* label, bool& failed) {
  if (program.IsReady()) return true;
  if (failed) return false;
  if (!startedUp || !ffglex::FFGLShader::CompilesInParallel()) {
    failed = !program.Compile(orv::pieces::fullscreenVertex(), fragment, label);
    return !failed;
  }
  switch (program.Poll()) {
    case ffglex::FFGLShader::Build::None:
      program.StartCompile(orv::pieces::fullscreenVertex(), fragment, label);
      break;
    case ffglex::FFGLShader::Build::Failed:
      program.FreeGLResources();
      failed = true;
      break;
    default:
      break;
  }
  return program.IsReady();
}

FFResult FXBase::setupGl() {
  struct Build {
    bool wanted;
    ffglex::FFGLShader* program;
    std::string fragment;
    const char* label;
    bool effectStage;  // pre and state use the kit's effect vertex stage
  };
  using Pass = orv::PassProgram;
  const auto fixed = [](bool wanted, ffglex::FFGLShader* program, Pass p) {
    return Build{wanted, program, orv::passProgramText(p), orv::passProgramLabel(p), false};
  };
  const Build builds[] = {
      fixed(true, &fields.mask, Pass::Mask),
      fixed(true, &fields.blur, Pass::MaskBlur),
      fixed(true, &fields.blurFull, Pass::MaskBlurFull),
      fixed(motionFieldOn, &fields.motion, Pass::Motion),
      {stateOn, &state.program, stateOn ? CompleteFragmentText(stateSource) : std::string(), "StatePass", true},
      {preOn, &pre.program, preOn ? CompleteFragmentText(preSource) : std::string(), "PrePass", true},
      fixed(echoCount > 0, &echoes.copy, Pass::EchoCopy),
      fixed(true, &fields.physicsSignal, Pass::PhysicsSignal),
      fixed(true, &fields.physics, Pass::Physics),
      fixed(true, &stab.program, Pass::Stabilise),
      fixed(true, &fields.maskHistory, Pass::MaskHistory),
      fixed(genericInertiaOn, &fields.inertiaSmooth, Pass::InertiaSmooth),
  };
  for (const Build& b : builds) {
    if (!b.wanted) continue;
    const std::string& vertex = b.effectStage ? GetVertexShaderCode() : orv::pieces::fullscreenVertex();
    if (!b.program->Compile(vertex, b.fragment, b.label)) {
      ffgl::LogToHost(b.program->GetLastError());
      return FF_FAIL;
    }
  }
  std::vector<ffglqs::Param*> all;
  for (unsigned i = 0; i < GetNumParams(); ++i) all.push_back(GetParamInfo(i));
  mainPass.variants.configure(all, GetVertexShaderCode(), CompleteFragmentText(GetFragmentShader()),
                              genericInertiaOn);
  return FF_SUCCESS;
}

void FXBase::teardownGl() {
  forEachSection([](auto& section) {
    section.release();
    section.reset();
  });
  orv::perfReleaseGl(perfLog);
  orv::releasePassTiming();
  startedUp = false;
}
