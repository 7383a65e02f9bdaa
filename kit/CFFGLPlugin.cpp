#include "kit/CFFGLPlugin.h"

#include <cstring>

FFResult CFFGLPlugin::InitGL(const FFGLViewportStruct* viewport) {
  if (viewport) currentViewport = *viewport;
  return FF_SUCCESS;
}

FFResult CFFGLPlugin::DeInitGL() { return FF_SUCCESS; }

const char* CFFGLPlugin::GetParameterDisplay(unsigned index) {
  ffglqs::Param* p = GetParamInfo(index);
  if (!p) return nullptr;
  const std::string text = p->GetDisplayText();
  std::memset(displayBuffer, 0, sizeof displayBuffer);
  std::memcpy(displayBuffer, text.data(), text.size() < 16 ? text.size() : 16);
  return displayBuffer;
}

FFResult CFFGLPlugin::SetFloatParameter(unsigned index, float value) {
  ffglqs::Param* p = GetParamInfo(index);
  if (!p) return FF_FAIL;
  p->SetValue(value);
  return FF_SUCCESS;
}

float CFFGLPlugin::GetFloatParameter(unsigned index) {
  ffglqs::Param* p = GetParamInfo(index);
  return p ? p->GetValue() : 0.0f;
}

FFResult CFFGLPlugin::GetInputStatus(unsigned channel) {
  return channel < GetMaxInputs() ? FF_INPUT_INUSE : FF_FAIL;
}

FFResult CFFGLPlugin::SetTime(double time) {
  hostTime = time;
  return FF_SUCCESS;
}

FFResult CFFGLPlugin::SetBeatInfo(float bpm_, float barPhase_) {
  bpm = bpm_;
  barPhase = barPhase_;
  return FF_SUCCESS;
}

FFResult CFFGLPlugin::SetHostInfo(const char* name, const char* version) {
  hostName = name ? name : "";
  hostVersion = version ? version : "";
  return FF_SUCCESS;
}

FFResult CFFGLPlugin::SetSampleRate(unsigned rate) {
  sampleRate = rate;
  return FF_SUCCESS;
}

FFResult CFFGLPlugin::Resize(const FFGLViewportStruct* viewport) {
  if (!viewport) return FF_FAIL;
  currentViewport = *viewport;
  return FF_SUCCESS;
}
