#include "kit/ffglqs/Plugin.h"

#include "kit/Log.h"
#include "kit/ffglex/ScopedBindings.h"
#include "kit/os/OS.h"

namespace ffglqs {
namespace {
const char* const kFragmentHeader =
    "#version 410 core\n"
    "out vec4 fragColor;\n"
    "uniform vec2 resolution;\n"
    "uniform float time;\n"
    "uniform float deltaTime;\n"
    "uniform int frame;\n"
    "uniform float bpm;\n"
    "uniform float phase;\n";
}  // namespace

Plugin::Plugin() { clock.creationTime = os::realtimeNanos(); }

Plugin::~Plugin() = default;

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
  if (!shader.Compile(GetVertexShaderCode(), CompleteFragmentText(fragmentShaderCode), "main")) {
    ffgl::LogToHost(shader.GetLastError());
    DeInitGL();
    return FF_FAIL;
  }
  if (!quad.Initialise()) {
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
  teardownGl();
  return FF_SUCCESS;
}

void Plugin::UpdateTime() {
  const double now = double(os::realtimeNanos() - clock.creationTime) / 1e9;
  ++clock.frame;
  clock.deltaTime = float(now) - clock.time;
  clock.time = float(now);
}

void Plugin::SendDefaultUniforms(ffglex::FFGLShader& program) {
  program.Set("time", clock.time);
  program.Set("deltaTime", clock.deltaTime);
  program.SetInt("frame", clock.frame);
  program.Set("resolution", float(currentViewport.width), float(currentViewport.height));
  program.Set("bpm", bpm);
  program.Set("phase", barPhase);
}

void Plugin::SendParams(ffglex::FFGLShader& program) {
  for (const auto& p : params) program.Set(p->GetName(), p->GetValue());
}

FFResult Plugin::ProcessOpenGL(ProcessOpenGLStruct* pGL) {
  if (!shader.IsReady() || !quad.IsReady()) return FF_FAIL;
  UpdateTime();
  Update();
  ffglex::ScopedShaderBinding bind(shader.GetGLID());
  SendDefaultUniforms(shader);
  SendParams(shader);
  return drawFrame(pGL);
}

}  // namespace ffglqs
