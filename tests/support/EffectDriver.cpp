#include "EffectDriver.h"

#include "GLTestSupport.h"

namespace orvtest {

EffectDriver::EffectDriver(FXBase& effect_, int width, int height, GLenum targetFormat)
    : effect(effect_), w(width), h(height), format(targetFormat) {
  const FFGLViewportStruct vp{0, 0, FFGLuint(width), FFGLuint(height)};
  initialised = effect.InitGL(&vp) == FF_SUCCESS;
  target = host::RenderTarget::create(width, height, targetFormat);
  setInput(width, height, solid(width, height, 0.5f, 0.5f, 0.5f));
}

EffectDriver::~EffectDriver() {
  deinit();
  host::deleteInputTexture(input);
}

void EffectDriver::deinit() {
  if (initialised) effect.DeInitGL();
  initialised = false;
}

void EffectDriver::setInput(int iw, int ih, const std::vector<float>& rgba, int allocW, int allocH, GLenum fmt) {
  host::deleteInputTexture(input);
  input = host::makeInputTexture(iw, ih, rgba, allocW, allocH, fmt);
}

void EffectDriver::setParam(const std::string& name, float value) {
  if (ffglqs::Param* p = effect.FindParam(name)) p->SetValue(value);
}

bool EffectDriver::frame(double t, float barPhase) {
  effect.SetTime(t);
  effect.SetBeatInfo(120.0f, barPhase);
  FFGLTextureStruct tex{FFUInt32(input.width), FFUInt32(input.height), FFUInt32(input.allocWidth),
                        FFUInt32(input.allocHeight), input.handle};
  FFGLTextureStruct* list[1] = {&tex};
  ProcessOpenGLStruct gl{1, list, target->framebuffer()};
  glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer());
  glViewport(0, 0, w, h);
  const FFResult r = effect.ProcessOpenGL(&gl);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return r == FF_SUCCESS;
}

bool EffectDriver::frameWithoutInput(double t) {
  effect.SetTime(t);
  ProcessOpenGLStruct gl{0, nullptr, target->framebuffer()};
  glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer());
  glViewport(0, 0, w, h);
  const FFResult r = effect.ProcessOpenGL(&gl);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return r == FF_SUCCESS;
}

void EffectDriver::resize(int width, int height) {
  w = width;
  h = height;
  const FFGLViewportStruct vp{0, 0, FFGLuint(width), FFGLuint(height)};
  effect.Resize(&vp);
  target = host::RenderTarget::create(width, height, format);
}

std::vector<float> readTarget(const orv::OffscreenTarget& t) {
  std::vector<float> out(std::size_t(t.width()) * std::size_t(t.height()) * 4);
  GLint prev = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prev);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, t.framebuffer());
  glReadPixels(0, 0, t.width(), t.height(), GL_RGBA, GL_FLOAT, out.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(prev));
  return out;
}

}  // namespace orvtest
