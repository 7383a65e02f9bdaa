// One plugin instance as the dispatcher sees it: the host-facing operations
// that plugMain forwards to.
#pragma once
#include <string>

#include "kit/CFFGLPluginManager.h"

class CFFGLPlugin : public CFFGLPluginManager {
 public:
  ~CFFGLPlugin() override = default;

  // GL lifecycle; a GL context is current during these calls.
  virtual FFResult InitGL(const FFGLViewportStruct* viewport);
  virtual FFResult DeInitGL();
  virtual FFResult ProcessOpenGL(ProcessOpenGLStruct* pGL) = 0;

  // Parameters.
  virtual const char* GetParameterDisplay(unsigned index);
  virtual FFResult SetFloatParameter(unsigned index, float value);
  virtual float GetFloatParameter(unsigned index);

  virtual FFResult GetInputStatus(unsigned channel);
  virtual FFResult SetTime(double time);
  virtual FFResult SetBeatInfo(float bpm, float barPhase);
  virtual FFResult SetHostInfo(const char* name, const char* version);
  virtual FFResult SetSampleRate(unsigned rate);
  virtual FFResult Resize(const FFGLViewportStruct* viewport);

  const FFGLViewportStruct& GetViewport() const { return currentViewport; }
  double GetHostTime() const { return hostTime; }
  float GetBpm() const { return bpm; }
  float GetBarPhase() const { return barPhase; }

 protected:
  FFGLViewportStruct currentViewport{0, 0, 0, 0};
  double hostTime = 0.0;  // exactly as the host gave it
  float bpm = 120.0f;
  float barPhase = 0.0f;
  std::string hostName, hostVersion;
  unsigned sampleRate = 0;

 private:
  char displayBuffer[17] = {};
};
