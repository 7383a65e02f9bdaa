// The quick-start plugin: owns the parameters, the per-instance clock, the
// main program and its screen quad, and runs the per-frame sequence
// (clock, program, standard and parameter uniforms, drawFrame).
#pragma once
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "kit/CFFGLPlugin.h"
#include "kit/ffglex/FFGLScreenQuad.h"
#include "kit/ffglex/FFGLShader.h"
#include "kit/ffglex/InputSampler.h"
#include "kit/ffglqs/ParamOption.h"
#include "kit/ffglqs/ParamRange.h"

namespace ffglqs {

// Per-instance clock state; the host time itself is kept by CFFGLPlugin.
// The clock runs in double seconds and a 64-bit frame count, so it keeps its
// precision over a show of any length; the shaders get `time` wrapped at
// kTimeWrap seconds, where a float still resolves half a millisecond.
struct Clock {
  static constexpr double kTimeWrap = 4096.0;
  std::int64_t creationTime = 0;  // realtime nanoseconds at construction
  double seconds = 0.0;           // the clock itself, never wrapped
  double previousSeconds = 0.0;
  float time = 0.0f;  // `seconds` wrapped at kTimeWrap, for the `time` uniform
  float deltaTime = 0.0f;
  float previousTime = 0.0f;
  std::int64_t frame = 0;

  // The `frame` uniform: the count wrapped into a GLSL int.
  std::int32_t frameUniform() const { return std::int32_t(frame & 0x7fffffff); }
  // The `timeWraps` uniform: the whole kTimeWrap periods in `seconds`, towards
  // zero as `time` keeps the clock's sign, so that seconds = timeWraps x
  // kTimeWrap + time. Shader helpers that count steps of the clock carry on
  // across the wrap of `time` with it. Held in a GLSL int (about 280 years).
  std::int32_t wrapsUniform() const {
    const double w = std::trunc(seconds / kTimeWrap);
    if (std::fabs(w) < 2147483647.0) return std::int32_t(w);
    return w > 0.0 ? 2147483647 : w < 0.0 ? -2147483647 : 0;  // out of range, or not a number
  }
};

class Plugin : public CFFGLPlugin {
 public:
  Plugin();
  ~Plugin() override;

  FFResult InitGL(const FFGLViewportStruct* viewport) override;
  FFResult DeInitGL() override;
  FFResult ProcessOpenGL(ProcessOpenGLStruct* pGL) override;

  // Hooks for derived classes.
  virtual FFResult setupGl() { return FF_SUCCESS; }
  virtual void Update() {}
  virtual FFResult drawFrame(ProcessOpenGLStruct* pGL) = 0;
  virtual void teardownGl() {}
  // Advances the clock once per process call; derived classes may replace it.
  virtual void UpdateTime();

  // Parameters added from here on belong to the host panel's group `name`
  // (empty: none), until the next call.
  void BeginParamGroup(std::string name) { paramGroup = std::move(name); }
  // Adds a parameter to the current group; `displayName`, when given, is
  // what hosts show instead of its name.
  void AddParam(ParamPtr param, std::string displayName = {});
  // Display name of a parameter by index; ignored for an unknown index.
  void SetParamDisplayName(unsigned index, std::string text);

  // The fragment text the main program is built from (before completion).
  void SetFragmentShader(std::string code) { fragmentShaderCode = std::move(code); }
  const std::string& GetFragmentShader() const { return fragmentShaderCode; }

  // Fragment header, inputs and one uniform per parameter, then `code`.
  std::string CompleteFragmentText(const std::string& code) const;
  virtual std::string GetVertexShaderCode() const = 0;

  // The standard uniforms (time, deltaTime, frame, resolution, bpm, phase),
  // by slot.
  void SendDefaultUniforms(ffglex::FFGLShader& program);
  // One float uniform per parameter, with the stored value, by slot (a
  // program where a parameter is a constant has -1 there).
  void SendParams(ffglex::FFGLShader& program);

  // Clock values, for tests and the frame pipeline.
  const Clock& GetClock() const { return clock; }

 protected:
  virtual std::string InputDeclarations() const = 0;

  ffglex::FFGLShader shader;
  ffglex::FFGLScreenQuad quad;
  // Bound on unit 0, where every pass samples the host's input, for the whole frame.
  ffglex::InputSampler inputSampler;

  Clock clock;

 private:
  std::string fragmentShaderCode;
  std::string paramGroup;  // for the parameters being added
  // The parameters' uniform names in parameter order, made by InitGL
  // (parameters are all added by then).
  ffglex::UniformNameList paramUniforms;
};

}  // namespace ffglqs
