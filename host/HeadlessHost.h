// Our headless FFGL host: it creates its own OpenGL 4.1 core context and
// drives a plugin library only through the plugin interface (plugMain),
// the way a VJ host does. Tests and tools use it; it never reaches into
// the plugin's internals.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>

#include "kit/FFGLTypes.h"

namespace host {

// A headless OpenGL context (EGL on Mesa, surfaceless; WGL on Windows).
class GLContext {
 public:
  static std::unique_ptr<GLContext> create(int major = 4, int minor = 1, std::string* error = nullptr);
  ~GLContext();
  GLContext(const GLContext&) = delete;
  GLContext& operator=(const GLContext&) = delete;
  bool makeCurrent();
  static void releaseCurrent();
  void* handle() const;

 private:
  GLContext() = default;
  struct Impl;
  std::unique_ptr<Impl> impl;
};

struct ParamInfo {
  unsigned index = 0;
  std::string name;
  std::string displayName;  // filled when parameters() is given an instance
  std::string group;        // the host panel's section (FF_GET_PARAM_GROUP), empty for none
  FFUInt32 type = 0;
  float defaultValue = 0.0f;
  float min = 0.0f, max = 1.0f;
  std::vector<std::string> optionLabels;  // option parameters only
  std::vector<float> optionValues;
};

// A loaded plugin library (dlopen / LoadLibrary).
class PluginLibrary {
 public:
  static std::unique_ptr<PluginLibrary> load(const std::string& path, std::string* error = nullptr);
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  FFMixed call(FFUInt32 code, FFMixed input = FFMixed{0}, FFInstanceID id = nullptr) const;
  FFMixed callPointer(FFUInt32 code, const void* input, FFInstanceID id = nullptr) const;
  FFMixed callUInt(FFUInt32 code, FFUInt32 input, FFInstanceID id = nullptr) const;

  bool initialise() const;    // FF_INITIALISE_V2
  bool deinitialise() const;  // FF_DEINITIALISE
  const PluginInfoStruct* info() const;
  const PluginExtendedInfoStruct* extendedInfo() const;
  // The parameter table; display names need an instance (FF_GET_PARAM_DISPLAY_NAME).
  std::vector<ParamInfo> parameters(FFInstanceID instance = nullptr) const;
  // -1 when there is no parameter of that name.
  int paramIndex(const std::string& name) const;
  bool hasLogCallback() const { return setLog != nullptr; }

  // Messages the plugin sent to the host log since loading.
  static std::vector<std::string> logMessages();
  static void clearLog();

  // With the crash guard on (host/CrashGuard.h): whether a call crashed, and
  // "crashed in FF_PROCESS_OPENGL (SIGSEGV, ...)". Once crashed, every call
  // fails without reaching the library, which is never unloaded.
  bool crashed() const { return crash.signal != 0; }
  std::string crashText() const;
  // Crashes in this process so far: a library left mapped after one may
  // still run destructors at exit, so tools end with _exit then.
  static int crashes();

 private:
  PluginLibrary() = default;
  struct Crash {
    int signal = 0;
    FFUInt32 code = 0;
  };
  mutable Crash crash;
  void* module = nullptr;
  FF_Main_FuncPtr plugMain = nullptr;
  FF_SetLogCallback_FuncPtr setLog = nullptr;
};

// Is a pointer-valued answer a failure (null or the FF_FAIL bit pattern)?
inline bool failedPointer(FFMixed r) {
  return r.PointerValue == nullptr || std::uint32_t(reinterpret_cast<std::uintptr_t>(r.PointerValue)) == FF_FAIL;
}

// A texture the host hands to the plugin as its input.
struct InputTexture {
  GLuint handle = 0;
  int width = 0, height = 0;            // the picture
  int allocWidth = 0, allocHeight = 0;  // the allocation (≥ picture)
};

// Creates an RGBA input texture of alloc size holding `rgba` (w × h floats
// ×4, row 0 = bottom, premultiplied) in its lower-left corner.
InputTexture makeInputTexture(int width, int height, const std::vector<float>& rgba, int allocWidth = 0,
                              int allocHeight = 0, GLenum internalFormat = GL_RGBA8);
void deleteInputTexture(InputTexture& texture);

// The host's output framebuffer with one colour texture.
class RenderTarget {
 public:
  static std::unique_ptr<RenderTarget> create(int width, int height, GLenum internalFormat = GL_RGBA32F);
  ~RenderTarget();
  RenderTarget(const RenderTarget&) = delete;
  RenderTarget& operator=(const RenderTarget&) = delete;
  GLuint framebuffer() const { return fbo; }
  GLuint texture() const { return tex; }
  int width() const { return w; }
  int height() const { return h; }
  void clear(float r = 0, float g = 0, float b = 0, float a = 0);
  // Row 0 = bottom, 4 floats per pixel.
  std::vector<float> readFloats() const;
  std::vector<std::uint8_t> readRGBA8() const;

 private:
  RenderTarget() = default;
  GLuint fbo = 0, tex = 0;
  int w = 0, h = 0;
};

// One plugin instance, created on the current context.
class PluginInstance {
 public:
  static std::unique_ptr<PluginInstance> create(const PluginLibrary& lib, int width, int height,
                                                std::string* error = nullptr);
  ~PluginInstance();  // deinstantiates (the context must be current)
  PluginInstance(const PluginInstance&) = delete;
  PluginInstance& operator=(const PluginInstance&) = delete;

  FFInstanceID id() const { return instance; }
  bool setParam(const std::string& name, float value);
  bool setParam(unsigned index, float value);
  // Selects an option by its label.
  bool setOption(const std::string& name, const std::string& label);
  float param(const std::string& name) const;
  // Sends the time the way this host is set to: seconds, or milliseconds
  // after sendMilliseconds(true) (as the most used VJ host does).
  bool setTime(double seconds);
  void sendMilliseconds(bool on) { milliseconds = on; }
  // Sends a raw set-time value, whatever it is (garbage tests).
  bool setTimeRaw(double value);
  bool setBeat(float bpm, float barPhase);
  bool resize(int width, int height);
  // Binds hostFbo, sets the viewport and calls FF_PROCESS_OPENGL; input null
  // sends a frame without an input texture.
  FFResult process(const InputTexture* input, GLuint hostFbo);
  FFResult process(const InputTexture* input, const RenderTarget& target) {
    return process(input, target.framebuffer());
  }
  // A host's thumbnail: one frame drawn at the size of `thumbnail` into it,
  // then the instance is resized back.
  FFResult processThumbnail(const InputTexture* input, const RenderTarget& thumbnail);
  int width() const { return w; }
  int height() const { return h; }
  // Deinstantiates now (idempotent).
  void destroy();

 private:
  PluginInstance() = default;
  const PluginLibrary* lib = nullptr;
  FFInstanceID instance = nullptr;
  int w = 0, h = 0;
  bool milliseconds = false;
};

}  // namespace host
