/*
 * Builds the quick-start plugin's main program and runs each frame. The program text is a fixed
 * header, then the derived class's input declarations, then one float uniform per parameter, then
 * the effect's own code. InitGL compiles it, readies the screen quad and input sampler, and then
 * calls setupGl. ProcessOpenGL advances the clock, runs Update, binds the sampler and program,
 * sends the standard and parameter uniforms, and hands over to drawFrame. Any GL setup failure
 * goes through DeInitGL, which releases everything and runs teardownGl.
 */
#include "kit/ffglqs/Plugin.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kit/Log.h"
#include "kit/ffglex/ScopedBindings.h"
#include "kit/os/OS.h"

namespace ffglqs {
namespace {
// Every standard uniform except timeWraps is declared here, so effect code can use them without
// declaring them itself.
const char* const kFragmentHeader =
    "#version 410 core\n"
    "out vec4 fragColor;\n"
    "uniform vec2 resolution;\n"
    "uniform float time;\n"
    "uniform float deltaTime;\n"
    "uniform int frame;\n"
    "uniform float bpm;\n"
    "uniform float phase;\n";

// timeWraps is declared by the shaders that use it (the IMAG helper block).
constexpr ffglex::UniformNames kStandard{"time", "deltaTime", "frame", "resolution", "bpm", "phase", "timeWraps"};
}  // namespace

// creationTime is the zero of the clock: UpdateTime measures seconds from here, so the first
// frame's deltaTime spans the whole time since construction.
Plugin::Plugin() { clock.creationTime = os::realtimeNanos(); }

Plugin::~Plugin() = default;

void Plugin::AddParam(ParamPtr param, std::string displayName) {
  // The group is copied at add time, so a later BeginParamGroup leaves already added parameters
  // where they are.
  param->SetGroup(paramGroup);
  if (!displayName.empty()) param->SetDisplayName(std::move(displayName));
  params.push_back(std::move(param));
}

void Plugin::SetParamDisplayName(unsigned index, std::string text) {
  if (Param* p = GetParamInfo(index)) p->SetDisplayName(std::move(text));
}

std::string Plugin::CompleteFragmentText(const std::string& code) const {
  std::string text = kFragmentHeader;
  text += InputDeclarations();
  for (const auto& p : params) {
    // Every parameter kind this kit offers reaches the shader as a float.
    text += "uniform float " + p->GetName() + ";\n";
  }
  text += code;
  return text;
}

FFResult Plugin::InitGL(const FFGLViewportStruct* viewport) {
  CFFGLPlugin::InitGL(viewport);
  // The uniform name list is rebuilt only when the parameter count differs from the last build;
  // parameters added after InitGL therefore need another InitGL to reach the shader.
  if (paramUniforms.size() != params.size()) {
    std::vector<std::string> names;
    for (const auto& p : params) names.push_back(p->GetName());
    paramUniforms = ffglex::UniformNameList(std::move(names));
  }
  if (!shader.Compile(GetVertexShaderCode(), CompleteFragmentText(fragmentShaderCode), "main")) {
    ffgl::LogToHost(shader.GetLastError());
    DeInitGL();
    return FF_FAIL;
  }
  if (!quad.Initialise() || !inputSampler.Initialise()) {
    DeInitGL();
    return FF_FAIL;
  }
  if (setupGl() != FF_SUCCESS) {
    DeInitGL();
    return FF_FAIL;
  }
  return FF_SUCCESS;
}

FFResult Plugin::DeInitGL() {
  shader.FreeGLResources();
  quad.Release();
  inputSampler.Release();
  teardownGl();
  return FF_SUCCESS;
}

void Plugin::UpdateTime() {
  // Seconds in double since construction; frame counts process calls, not host frames.
  const double now = double(os::realtimeNanos() - clock.creationTime) / 1e9;
  ++clock.frame;
  clock.deltaTime = float(now - clock.seconds);
  clock.previousSeconds = clock.seconds;
  clock.seconds = now;
  clock.previousTime = clock.time;
  // fmod keeps the sign of now; for example, at now = 5000.25 s, time is 903.25 and wrapsUniform
  // gives 1.
  clock.time = float(std::fmod(now, Clock::kTimeWrap));
}

void Plugin::SendDefaultUniforms(ffglex::FFGLShader& program) {
  const ffglex::UniformSlots u = program.Slots(kStandard);
  u.Set(kStandard["time"], clock.time);
  u.Set(kStandard["deltaTime"], clock.deltaTime);
  u.SetInt(kStandard["frame"], clock.frameUniform());
  u.Set(kStandard["resolution"], float(currentViewport.width), float(currentViewport.height));
  u.Set(kStandard["bpm"], bpm);
  u.Set(kStandard["phase"], barPhase);
  u.SetInt(kStandard["timeWraps"], clock.wrapsUniform());
}

void Plugin::SendParams(ffglex::FFGLShader& program) {
  const ffglex::UniformSlots u = program.Slots(paramUniforms);
  // The smaller count guards against parameters added after the names were built; those have no
  // slot and are not sent.
  const std::size_t n = std::min(params.size(), paramUniforms.size());
  for (std::size_t i = 0; i < n; ++i) u.Set(int(i), params[i]->GetValue());
}

FFResult Plugin::ProcessOpenGL(ProcessOpenGLStruct* pGL) {
  // Before InitGL succeeds, or after a failed one, no frame is drawn.
  if (!shader.IsReady() || !quad.IsReady() || !inputSampler.IsReady()) return FF_FAIL;
  UpdateTime();
  Update();
  ffglex::ScopedSamplerBinding inputSampling(0, inputSampler.Name());
  ffglex::ScopedShaderBinding bind(shader.GetGLID());
  // Sent after the program is bound, so drawFrame starts with the general program fully fed.
  SendDefaultUniforms(shader);
  SendParams(shader);
  return drawFrame(pGL);
}

}  // namespace ffglqs
