#include "host/HeadlessHost.h"

#include <cstring>
#include <mutex>

#include "host/CrashGuard.h"
#include "host/GLErrors.h"
#include "host/LibraryCheck.h"
#include "host/LibraryLoader.h"

namespace host {
namespace {

std::mutex g_logMutex;
int g_crashes = 0;
std::vector<std::string>& logStore() {
  static std::vector<std::string> messages;
  return messages;
}

void FF_CALL collectLog(const char* message) {
  if (!message) return;
  std::lock_guard<std::mutex> lock(g_logMutex);
  logStore().emplace_back(message);
}

FFUInt32 floatBits(float f) {
  FFUInt32 bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

float bitsFloat(FFUInt32 bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

}  // namespace

// ---------------------------------------------------------------- library

std::unique_ptr<PluginLibrary> PluginLibrary::load(const std::string& path, std::string* error) {
  // The loader trusts the file's headers; a cut file would take the process down.
  if (std::string why = checkLibraryFile(path); !why.empty()) {
    if (error) *error = path + ": " + why;
    return nullptr;
  }
  std::unique_ptr<PluginLibrary> lib(new PluginLibrary);
  lib->module = detail::openLibrary(path, error);
  if (!lib->module) return nullptr;
  lib->plugMain = reinterpret_cast<FF_Main_FuncPtr>(detail::findSymbol(lib->module, "plugMain"));
  lib->setLog = reinterpret_cast<FF_SetLogCallback_FuncPtr>(detail::findSymbol(lib->module, "SetLogCallback"));
  if (!lib->plugMain) {
    if (error) *error = path + " does not export plugMain";
    return nullptr;
  }
  if (lib->setLog) lib->setLog(collectLog);
  return lib;
}

PluginLibrary::~PluginLibrary() {
  // A crashed library stays mapped: its destructors could crash too, and
  // nothing of it is called again.
  if (crash.signal) return;
  if (setLog) setLog(nullptr);
  detail::closeLibrary(module);
}

namespace {
struct GuardedCall {
  FF_Main_FuncPtr plugMain;
  FFUInt32 code;
  FFMixed input, output;
  FFInstanceID id;
  static void run(void* self) {
    auto* c = static_cast<GuardedCall*>(self);
    c->output = c->plugMain(c->code, c->input, c->id);
  }
};
}  // namespace

FFMixed PluginLibrary::call(FFUInt32 code, FFMixed input, FFInstanceID id) const {
  FFMixed failed;
  failed.PointerValue = nullptr;
  failed.UIntValue = FF_FAIL;
  if (crash.signal) return failed;              // never again into a library that crashed
  const detail::PluginCallScope running(code);  // names the call in GL error reports
  if (!crashGuardEnabled()) return plugMain(code, input, id);
  GuardedCall c{plugMain, code, input, failed, id};
  if (const int sig = runGuarded(&GuardedCall::run, &c); sig != 0) {
    crash = {sig, code};
    ++g_crashes;
    return failed;
  }
  return c.output;
}

int PluginLibrary::crashes() { return g_crashes; }

std::string PluginLibrary::crashText() const {
  if (!crash.signal) return {};
  return "crashed in " + functionCodeName(crash.code) + " (" + signalText(crash.signal) + ")";
}

FFMixed PluginLibrary::callPointer(FFUInt32 code, const void* input, FFInstanceID id) const {
  FFMixed in;
  in.PointerValue = const_cast<void*>(input);
  return call(code, in, id);
}

FFMixed PluginLibrary::callUInt(FFUInt32 code, FFUInt32 input, FFInstanceID id) const {
  FFMixed in;
  in.PointerValue = nullptr;
  in.UIntValue = input;
  return call(code, in, id);
}

bool PluginLibrary::initialise() const { return callUInt(FF_INITIALISE_V2, 0).UIntValue == FF_SUCCESS; }
bool PluginLibrary::deinitialise() const { return callUInt(FF_DEINITIALISE, 0).UIntValue == FF_SUCCESS; }

const PluginInfoStruct* PluginLibrary::info() const {
  FFMixed r = callUInt(FF_GET_INFO, 0);
  return failedPointer(r) ? nullptr : static_cast<const PluginInfoStruct*>(r.PointerValue);
}

const PluginExtendedInfoStruct* PluginLibrary::extendedInfo() const {
  FFMixed r = callUInt(FF_GET_EXTENDED_INFO, 0);
  return failedPointer(r) ? nullptr : static_cast<const PluginExtendedInfoStruct*>(r.PointerValue);
}

std::vector<ParamInfo> PluginLibrary::parameters(FFInstanceID instance) const {
  std::vector<ParamInfo> out;
  const FFUInt32 count = callUInt(FF_GET_NUM_PARAMETERS, 0).UIntValue;
  if (count == FF_FAIL) return out;
  for (FFUInt32 i = 0; i < count; ++i) {
    ParamInfo p;
    p.index = i;
    FFMixed name = callUInt(FF_GET_PARAMETER_NAME, i);
    if (!failedPointer(name)) p.name.assign(static_cast<const char*>(name.PointerValue), strnlen(static_cast<const char*>(name.PointerValue), 64));
    // The plugin writes no terminating NUL: the buffers start zeroed.
    if (instance) {
      char buffer[256] = {};
      GetStringStruct request{i, {buffer, sizeof buffer - 1}};
      if (callPointer(FF_GET_PARAM_DISPLAY_NAME, &request, instance).UIntValue == FF_SUCCESS) p.displayName = buffer;
    }
    {
      char buffer[256] = {};
      GetStringStruct request{i, {buffer, sizeof buffer - 1}};
      if (callPointer(FF_GET_PARAM_GROUP, &request).UIntValue == FF_SUCCESS) p.group = buffer;
    }
    p.type = callUInt(FF_GET_PARAMETER_TYPE, i).UIntValue;
    p.defaultValue = bitsFloat(callUInt(FF_GET_PARAMETER_DEFAULT, i).UIntValue);
    GetRangeStruct range{i, {0, 1}};
    callPointer(FF_GET_RANGE, &range);
    p.min = range.range.min;
    p.max = range.range.max;
    if (p.type == FF_TYPE_OPTION) {
      const FFUInt32 n = callUInt(FF_GET_NUM_PARAMETER_ELEMENTS, i).UIntValue;
      for (FFUInt32 e = 0; n != FF_FAIL && e < n; ++e) {
        GetParameterElementNameStruct req{i, e};
        FFMixed label = callPointer(FF_GET_PARAMETER_ELEMENT_NAME, &req);
        p.optionLabels.emplace_back(failedPointer(label) ? "" : static_cast<const char*>(label.PointerValue));
        GetParameterElementValueStruct vreq{i, e};
        p.optionValues.push_back(bitsFloat(callPointer(FF_GET_PARAMETER_ELEMENT_VALUE, &vreq).UIntValue));
      }
    }
    out.push_back(std::move(p));
  }
  return out;
}

int PluginLibrary::paramIndex(const std::string& name) const {
  const FFUInt32 count = callUInt(FF_GET_NUM_PARAMETERS, 0).UIntValue;
  if (count == FF_FAIL) return -1;
  for (FFUInt32 i = 0; i < count; ++i) {
    FFMixed r = callUInt(FF_GET_PARAMETER_NAME, i);
    if (!failedPointer(r) && name == static_cast<const char*>(r.PointerValue)) return int(i);
  }
  return -1;
}

std::vector<std::string> PluginLibrary::logMessages() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  return logStore();
}

void PluginLibrary::clearLog() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  logStore().clear();
}

// ---------------------------------------------------------------- textures

InputTexture makeInputTexture(int width, int height, const std::vector<float>& rgba, int allocWidth, int allocHeight,
                              GLenum internalFormat) {
  InputTexture t;
  t.width = width;
  t.height = height;
  t.allocWidth = allocWidth > 0 ? allocWidth : width;
  t.allocHeight = allocHeight > 0 ? allocHeight : height;
  GLint prevTexture = 0, prevAlign = 4;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &prevTexture);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &prevAlign);
  glGenTextures(1, &t.handle);
  glBindTexture(GL_TEXTURE_2D, t.handle);
  const GLenum type = internalFormat == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
  glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), t.allocWidth, t.allocHeight, 0, GL_RGBA, type, nullptr);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (!rgba.empty()) glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_FLOAT, rgba.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, prevAlign);
  glBindTexture(GL_TEXTURE_2D, GLuint(prevTexture));
  return t;
}

void deleteInputTexture(InputTexture& texture) {
  if (texture.handle) glDeleteTextures(1, &texture.handle);
  texture = InputTexture{};
}

std::unique_ptr<RenderTarget> RenderTarget::create(int width, int height, GLenum internalFormat) {
  std::unique_ptr<RenderTarget> t(new RenderTarget);
  t->w = width;
  t->h = height;
  GLint prevTexture = 0, prevDraw = 0, prevRead = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &prevTexture);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &prevDraw);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prevRead);
  glGenTextures(1, &t->tex);
  glBindTexture(GL_TEXTURE_2D, t->tex);
  const GLenum type = internalFormat == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
  glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), width, height, 0, GL_RGBA, type, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, GLuint(prevTexture));
  glGenFramebuffers(1, &t->fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->tex, 0);
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(prevDraw));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(prevRead));
  if (!complete) return nullptr;
  return t;
}

RenderTarget::~RenderTarget() {
  if (fbo) glDeleteFramebuffers(1, &fbo);
  if (tex) glDeleteTextures(1, &tex);
}

void RenderTarget::clear(float r, float g, float b, float a) {
  GLint prevDraw = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &prevDraw);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(0, 0, 0, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(prevDraw));
}

namespace {
template <typename T>
std::vector<T> readPixels(GLuint fbo, int w, int h, GLenum type) {
  std::vector<T> out(std::size_t(w) * std::size_t(h) * 4);
  GLint prevRead = 0, prevAlign = 4;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prevRead);
  glGetIntegerv(GL_PACK_ALIGNMENT, &prevAlign);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, type, out.data());
  glPixelStorei(GL_PACK_ALIGNMENT, prevAlign);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(prevRead));
  return out;
}
}  // namespace

std::vector<float> RenderTarget::readFloats() const { return readPixels<float>(fbo, w, h, GL_FLOAT); }

std::vector<std::uint8_t> RenderTarget::readRGBA8() const {
  return readPixels<std::uint8_t>(fbo, w, h, GL_UNSIGNED_BYTE);
}

// ---------------------------------------------------------------- instance

std::unique_ptr<PluginInstance> PluginInstance::create(const PluginLibrary& lib, int width, int height,
                                                       std::string* error) {
  FFGLViewportStruct vp{0, 0, FFGLuint(width), FFGLuint(height)};
  FFMixed r = lib.callPointer(FF_INSTANTIATE_GL, &vp);
  if (failedPointer(r)) {
    if (error) {
      *error = "FF_INSTANTIATE_GL failed";
      for (const std::string& m : PluginLibrary::logMessages()) *error += "\n" + m;
    }
    return nullptr;
  }
  std::unique_ptr<PluginInstance> inst(new PluginInstance);
  inst->lib = &lib;
  inst->instance = r.PointerValue;
  inst->w = width;
  inst->h = height;
  return inst;
}

PluginInstance::~PluginInstance() { destroy(); }

void PluginInstance::destroy() {
  if (instance) lib->callUInt(FF_DEINSTANTIATE_GL, 0, instance);
  instance = nullptr;
}

bool PluginInstance::setParam(unsigned index, float value) {
  SetParameterStruct s{};
  s.ParameterNumber = index;
  s.NewParameterValue.PointerValue = nullptr;
  s.NewParameterValue.UIntValue = floatBits(value);
  return lib->callPointer(FF_SET_PARAMETER, &s, instance).UIntValue == FF_SUCCESS;
}

bool PluginInstance::setParam(const std::string& name, float value) {
  const int i = lib->paramIndex(name);
  return i >= 0 && setParam(unsigned(i), value);
}

bool PluginInstance::setOption(const std::string& name, const std::string& label) {
  const int i = lib->paramIndex(name);
  if (i < 0) return false;
  const FFUInt32 n = lib->callUInt(FF_GET_NUM_PARAMETER_ELEMENTS, FFUInt32(i)).UIntValue;
  for (FFUInt32 e = 0; n != FF_FAIL && e < n; ++e) {
    GetParameterElementNameStruct req{FFUInt32(i), e};
    FFMixed r = lib->callPointer(FF_GET_PARAMETER_ELEMENT_NAME, &req);
    if (!failedPointer(r) && label == static_cast<const char*>(r.PointerValue)) {
      GetParameterElementValueStruct vreq{FFUInt32(i), e};
      return setParam(unsigned(i), bitsFloat(lib->callPointer(FF_GET_PARAMETER_ELEMENT_VALUE, &vreq).UIntValue));
    }
  }
  return false;
}

float PluginInstance::param(const std::string& name) const {
  const int i = lib->paramIndex(name);
  if (i < 0) return 0.0f;
  return bitsFloat(lib->callUInt(FF_GET_PARAMETER, FFUInt32(i), instance).UIntValue);
}

bool PluginInstance::setTime(double seconds) { return setTimeRaw(milliseconds ? seconds * 1000.0 : seconds); }

bool PluginInstance::setTimeRaw(double value) {
  return lib->callPointer(FF_SET_TIME, &value, instance).UIntValue == FF_SUCCESS;
}

FFResult PluginInstance::processThumbnail(const InputTexture* input, const RenderTarget& thumbnail) {
  const int keepW = w, keepH = h;
  if (!resize(thumbnail.width(), thumbnail.height())) return FF_FAIL;
  const FFResult r = process(input, thumbnail);
  resize(keepW, keepH);
  return r;
}

bool PluginInstance::setBeat(float bpm, float barPhase) {
  SetBeatinfoStruct b{bpm, barPhase};
  return lib->callPointer(FF_SET_BEATINFO, &b, instance).UIntValue == FF_SUCCESS;
}

bool PluginInstance::resize(int width, int height) {
  FFGLViewportStruct vp{0, 0, FFGLuint(width), FFGLuint(height)};
  if (lib->callPointer(FF_RESIZE, &vp, instance).UIntValue != FF_SUCCESS) return false;
  w = width;
  h = height;
  return true;
}

FFResult PluginInstance::process(const InputTexture* input, GLuint hostFbo) {
  FFGLTextureStruct tex{};
  FFGLTextureStruct* list[1] = {&tex};
  ProcessOpenGLStruct gl{};
  if (input) {
    tex.Width = FFUInt32(input->width);
    tex.Height = FFUInt32(input->height);
    tex.HardwareWidth = FFUInt32(input->allocWidth);
    tex.HardwareHeight = FFUInt32(input->allocHeight);
    tex.Handle = input->handle;
    gl.numInputTextures = 1;
    gl.inputTextures = list;
  }
  gl.HostFBO = hostFbo;
  glBindFramebuffer(GL_FRAMEBUFFER, hostFbo);
  glViewport(0, 0, w, h);
  const FFResult r = lib->callPointer(FF_PROCESS_OPENGL, &gl, instance).UIntValue;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return r;
}

}  // namespace host
