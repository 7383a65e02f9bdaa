// Drives an effect object in-process the way the dispatcher does (InitGL,
// set time and beat, ProcessOpenGL with the host framebuffer bound), so
// tests can use small test effects and look inside with FXBaseTestAccess.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "framework/FXBase.h"
#include "host/HeadlessHost.h"

namespace orvtest {

class EffectDriver {
 public:
  EffectDriver(FXBase& effect, int width, int height, GLenum targetFormat = GL_RGBA32F);
  ~EffectDriver();

  bool ok() const { return initialised; }
  // Sets the input picture (w × h RGBA floats, row 0 = bottom) in an
  // allocation of allocW × allocH (0 = same size).
  void setInput(int w, int h, const std::vector<float>& rgba, int allocW = 0, int allocH = 0,
                GLenum format = GL_RGBA8);
  void setParam(const std::string& name, float value);
  // One host frame at host time t; false when the effect refused it.
  bool frame(double t, float barPhase = 0.0f);
  bool frameWithoutInput(double t);
  // Host-side resize (FF_RESIZE): the viewport and the target follow.
  void resize(int width, int height);
  std::vector<float> output() const { return target->readFloats(); }
  const float* pixel(const std::vector<float>& img, int x, int y) const {
    return &img[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
  }
  void deinit();
  int width() const { return w; }
  int height() const { return h; }

 private:
  FXBase& effect;
  int w, h;
  GLenum format;
  bool initialised = false;
  std::unique_ptr<host::RenderTarget> target;
  host::InputTexture input;
};

// An offscreen target's pixels (row 0 = bottom, 4 floats per pixel).
std::vector<float> readTarget(const orv::OffscreenTarget& t);

}  // namespace orvtest
