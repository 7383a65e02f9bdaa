// libFuzzer target: drives plugMain on a real GL context with random but
// interface-valid call sequences. Each input is a script of one-byte opcodes
// with operands; the run ends with every instance deinstantiated.
//
// Besides crashes and sanitizer reports it traps on: a GL error raised by
// the plugin, host GL state not handed back, a failure-pattern pointer from
// the short name, and non-premultiplied or non-finite output pixels.
//
// Frames are what an input costs (the analysis fields are 480 wide whatever
// the viewport), so an input draws only where its script asks, at most
// kMaxFrames times, on instances that lean wide and low (the smallest
// fields); at exit the run prints where its time went and how many plugMain
// calls it made. The GL-free codes are explored far faster by NoGLFuzzer.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "FuzzReader.h"
#include "host/HeadlessHost.h"
#include "host/HostGLState.h"
#include "host/HostStateCases.h"
#include "kit/FFGLTypes.h"

extern "C" FFMixed plugMain(FFUInt32 functionCode, FFMixed inputValue, FFInstanceID instanceID);

namespace {

constexpr int kTargetSize = 40;
// Per input: more frames or instances teach little that the next input
// cannot, and each costs tens of milliseconds.
constexpr int kMaxFrames = 3;
constexpr int kMaxInstantiations = 2;

using Clock = std::chrono::steady_clock;

// Where the run's time goes, printed at exit.
struct Tally {
  unsigned long inputs = 0, calls = 0, frames = 0, instantiations = 0;
  double frameSeconds = 0, instanceSeconds = 0, inputSeconds = 0;
  Clock::time_point start = Clock::now();
} g_tally;

// Adds the time of its scope to `seconds`.
struct Timed {
  double& seconds;
  Clock::time_point t0 = Clock::now();
  explicit Timed(double& s) : seconds(s) {}
  ~Timed() { seconds += std::chrono::duration<double>(Clock::now() - t0).count(); }
};

void printTally() {
  const Tally& t = g_tally;
  const double wall = std::chrono::duration<double>(Clock::now() - t.start).count();
  std::fprintf(stderr,
               "fuzz-gl: %lu inputs in %.1f s (%.1f/s), plugMain calls %lu; time: frames %.1f s (%lu frames), "
               "instantiation %.1f s (%lu), rest of the inputs %.1f s, outside the inputs %.1f s\n",
               t.inputs, wall, wall > 0 ? double(t.inputs) / wall : 0.0, t.calls, t.frameSeconds, t.frames,
               t.instanceSeconds, t.instantiations, t.inputSeconds - t.frameSeconds - t.instanceSeconds,
               wall - t.inputSeconds);
}

// The GL target's reads on top of the shared cursor.
struct Reader : fuzz::Reader {
  float value() {
    static const float kValues[] = {std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(),
                                    0.0f, 1.0f, -1.0f, 0.5f, 2.0f, 3.0f, 7.0f, 8.0f, 11.0f, 11.99f, 12.0f, 100.0f,
                                    1e9f, -1e9f, 3.0e38f, -3.0e38f, 1e-40f, 0.005f, 0.99f, 4294967296.0f};
    return pick(kValues, 200);
  }
  double time() {
    static const double kTimes[] = {0.0, 1.0 / 60.0, 0.5, 10.0, -1.0, 1e12, -1e300,
                                    std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity()};
    const std::uint8_t k = byte();
    if (k < 96) return double(k) / 30.0;  // mostly a plausible clock, in seconds
    if (k < 160) return double(k - 96) * 1000.0 / 60.0;  // or in milliseconds, as the most used host sends
    return kTimes[k % (sizeof kTimes / sizeof kTimes[0])];
  }
  FFUInt32 size16() {
    static const FFUInt32 kSizes[] = {0, 1, 2, 3, 7, 16, 17, 31, 40, 64, 97, 128};
    const std::uint8_t k = byte();
    return k < 192 ? kSizes[k % (sizeof kSizes / sizeof kSizes[0])] : FFUInt32(k - 191);
  }
  // An instance's size. Seven in eight lean wide and low, where the 480-wide
  // analysis fields are their smallest (16 rows from 30:1 on) and a frame is
  // cheap; the rest may be any small size, tall and empty ones included.
  FFGLViewportStruct instanceSize() {
    FFGLViewportStruct vp{byte() % 4u, byte() % 4u, 0, 0};
    const std::uint8_t k = byte();
    if (k < 224) {
      static const FFUInt32 kWide[] = {64, 97, 128, 480, 512, 33, 40, 250};
      vp.width = kWide[k % (sizeof kWide / sizeof kWide[0])];
      vp.height = std::min(height(), vp.width / 30);
    } else {
      vp.width = size16();
      vp.height = height();
    }
    return vp;
  }
  FFUInt32 height() {
    static const FFUInt32 kSizes[] = {0, 1, 2, 3, 5, 8, 16};
    const std::uint8_t k = byte();
    return k < 224 ? kSizes[k % (sizeof kSizes / sizeof kSizes[0])] : FFUInt32(k - 223) * 4;
  }
};

FFMixed callUInt(FFUInt32 code, FFUInt32 v, FFInstanceID id) {
  ++g_tally.calls;
  FFMixed in;
  in.PointerValue = nullptr;
  in.UIntValue = v;
  return plugMain(code, in, id);
}
FFMixed callPtr(FFUInt32 code, const void* p, FFInstanceID id) {
  ++g_tally.calls;
  FFMixed in;
  in.PointerValue = const_cast<void*>(p);
  return plugMain(code, in, id);
}

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "FINDING: %s\n", what);
  std::fflush(stderr);
  __builtin_trap();
}

struct World {
  std::unique_ptr<host::GLContext> context;
  std::unique_ptr<host::RenderTarget> target;
  std::vector<host::InputTexture> inputs;
  FFInstanceID anchor = nullptr;  // keeps compiled programs alive between runs
};
World* g_world = nullptr;

// A GL call into the plugin: no GL error of its own, the host state as found.
template <class F>
FFMixed glCall(F&& call) {
  while (glGetError() != GL_NO_ERROR) {
  }
  const host::HostGLState before = host::HostGLState::takeValues();
  const FFMixed r = call();
  if (glGetError() != GL_NO_ERROR) finding("the plugin raised a GL error");
  if (!(host::HostGLState::takeValues() == before)) finding("host GL state not handed back");
  return r;
}

void checkOutput() {
  const std::vector<float> px = g_world->target->readFloats();
  // Float target, so values arrive unrounded; 1e-4 is generous for the final multiply.
  for (std::size_t i = 0; i < px.size(); i += 4) {
    const float *c = &px[i], a = c[3];
    if (!std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2]) || !std::isfinite(a))
      finding("non-finite output pixel");
    if (a < -1e-4f || a > 1.0001f) finding("alpha out of range");
    for (int k = 0; k < 3; ++k)
      if (c[k] < -1e-4f || c[k] > a + 1e-4f) finding("colour outside 0..alpha");
  }
}

void frame(Reader& in, FFInstanceID id) {
  const Timed timed(g_tally.frameSeconds);
  ++g_tally.frames;
  const std::uint8_t mode = in.byte();
  FFGLTextureStruct tex{};
  FFGLTextureStruct* list[2] = {&tex, &tex};
  ProcessOpenGLStruct gl{};
  gl.HostFBO = g_world->target->framebuffer();
  if (mode % 4 != 0) {
    const host::InputTexture& t = g_world->inputs[in.byte() % g_world->inputs.size()];
    tex = {FFUInt32(t.width), FFUInt32(t.height), FFUInt32(t.allocWidth), FFUInt32(t.allocHeight), t.handle};
    if (mode % 4 == 2) {  // a record that claims another size for the same texture
      tex.Width = in.size16();
      tex.Height = in.size16();
      tex.HardwareWidth = std::max(tex.Width, in.size16());
      tex.HardwareHeight = std::max(tex.Height, in.size16());
    }
    gl.numInputTextures = mode % 4 == 3 ? 2 : 1;
    gl.inputTextures = list;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, g_world->target->framebuffer());
  const GLint vx = in.byte() % 8, vy = in.byte() % 8;
  const GLsizei vw = GLsizei(in.size16()), vh = GLsizei(in.size16());
  glViewport(vx, vy, vw, vh);
  g_world->target->clear(0, 0, 0, 0);
  // The host may leave a piece of its GL state bent (one of the host's list).
  const std::vector<host::HostStateCase>& cases = host::hostStateCases();
  host::HostStateSetter bent(cases[in.byte() % cases.size()]);
  const host::HostFrame hostFrame{g_world->target->framebuffer(), tex.Handle, g_world->target->width(),
                                  g_world->target->height()};
  const bool bend = bent.available() && tex.Handle != 0;
  if (bend) bent.apply(hostFrame);
  glViewport(vx, vy, vw, vh);
  const FFMixed r = glCall([&] { return callPtr(FF_PROCESS_OPENGL, &gl, id); });
  if (bend) {
    if (!bent.depthStencilIntact(hostFrame)) finding("host depth or stencil buffer written");
    bent.revert(hostFrame);
  }
  if (r.UIntValue != FF_SUCCESS && r.UIntValue != FF_FAIL) finding("odd process result");
  if (r.UIntValue == FF_SUCCESS) checkOutput();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void metadata(Reader& in, FFInstanceID id) {
  const FFUInt32 code = in.byte() % 64;
  const FFUInt32 index = in.byte() % 40;
  const FFUInt32 element = in.byte() % 20;
  char buffer[64];
  switch (code) {
    // Codes that need a GL context or a live instance are exercised elsewhere.
    case FF_PROCESS_OPENGL:
    case FF_INSTANTIATE_GL:
    case FF_DEINSTANTIATE_GL:
    case FF_DEINITIALISE:
    case FF_SET_TIME:
    case FF_RESIZE:
      return;
    case FF_SET_PARAMETER: {
      SetParameterStruct s{};
      s.ParameterNumber = index;
      const float v = in.value();
      std::memcpy(&s.NewParameterValue.UIntValue, &v, 4);
      callPtr(code, &s, id);
      return;
    }
    case FF_GET_PARAMETER_ELEMENT_NAME: {
      GetParameterElementNameStruct s{index, element};
      const FFMixed r = callPtr(code, &s, id);
      if (r.PointerValue && std::uintptr_t(r.PointerValue) != FF_FAIL) (void)std::strlen(static_cast<char*>(r.PointerValue));
      return;
    }
    case FF_GET_PARAMETER_ELEMENT_VALUE: {
      GetParameterElementValueStruct s{index, element};
      callPtr(code, &s, id);
      return;
    }
    case FF_SET_PARAMETER_ELEMENT_VALUE: {
      SetParameterElementValueStruct s{};
      s.ParameterNumber = index;
      s.ElementNumber = element;
      callPtr(code, &s, id);
      return;
    }
    case FF_SET_BEATINFO: {
      SetBeatinfoStruct s{in.value(), in.value()};
      callPtr(code, &s, id);
      return;
    }
    case FF_SET_HOSTINFO: {
      SetHostinfoStruct s{"FuzzHost", "1.0"};
      callPtr(code, &s, id);
      return;
    }
    case FF_GET_RANGE: {
      GetRangeStruct s{index, {0, 0}};
      callPtr(code, &s, id);
      return;
    }
    case FF_GET_THUMBNAIL: {
      GetThumbnailStruct s{};
      callPtr(code, &s, id);
      return;
    }
    case FF_GET_FILE_PARAMETER_EXTENSION: {
      GetFileParameterExtensionStruct s{index, element};
      callPtr(code, &s, id);
      return;
    }
    case FF_GET_PARAMETER_EVENTS: {
      ParamEventStruct events[4];
      GetParamEventsStruct s{};
      s.numEvents = element % 5;
      s.events = element % 2 ? events : nullptr;
      callPtr(code, &s, id);
      return;
    }
    case FF_GET_SEPARATOR_ELEMENT_INDEX: {
      GetSeparatorElementIndexStruct s{index, element};
      callPtr(code, &s, id);
      return;
    }
    case FF_GET_PARAM_GROUP:
    case FF_GET_PARAM_DISPLAY_NAME: {
      GetStringStruct s{index, {buffer, FFUInt32(element % 2 ? sizeof buffer : 0)}};
      callPtr(code, &s, id);
      return;
    }
    case FF_GET_PARAMETER_NAME:
    case FF_GET_PARAMETER_DISPLAY: {
      const FFMixed r = callUInt(code, index, id);
      if (r.PointerValue && std::uintptr_t(r.PointerValue) != FF_FAIL) (void)strnlen(static_cast<char*>(r.PointerValue), 16);
      return;
    }
    case FF_GET_PLUGIN_SHORT_NAME: {
      const FFMixed r = callUInt(code, 0, id);
      if (std::uint32_t(std::uintptr_t(r.PointerValue)) == FF_FAIL) finding("short name is the failure pattern");
      return;
    }
    default:
      callUInt(code, code == FF_GET_PLUGIN_CAPS ? index % 20 : index, id);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // llvmpipe's rasteriser threads cost a hand-over per draw; at these sizes
  // drawing on the calling thread is faster (read when the context is made).
  setenv("LP_NUM_THREADS", "0", 0);
  g_world = new World;
  std::string error;
  g_world->context = host::GLContext::create(4, 1, &error);
  if (!g_world->context) {
    std::fprintf(stderr, "no GL context: %s\n", error.c_str());
    std::abort();
  }
  g_world->target = host::RenderTarget::create(kTargetSize, kTargetSize, GL_RGBA32F);
  struct Size {
    int w, h, aw, ah;
  } sizes[] = {{16, 16, 16, 16}, {1, 1, 1, 1}, {1, 1, 64, 64}, {33, 7, 64, 8}, {40, 40, 40, 40}};
  for (const Size& s : sizes) {
    std::vector<float> px(std::size_t(s.w) * std::size_t(s.h) * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = (i % 4 == 3) ? 1.0f : float(i % 17) / 17.0f;
    g_world->inputs.push_back(host::makeInputTexture(s.w, s.h, px, s.aw, s.ah));
  }
  // The anchor instance runs once through every optional path, so every
  // program stays compiled for the whole session.
  callUInt(FF_INITIALISE_V2, 0, nullptr);
  FFGLViewportStruct vp{0, 0, 32, 8};
  g_world->anchor = callPtr(FF_INSTANTIATE_GL, &vp, nullptr).PointerValue;
  const char* const names[] = {"Motion_Mode", "Scope", "Material", "Render_Scale"};
  const float values[] = {1.0f, 1.0f, 3.0f, 3.0f};
  for (int i = 0; i < 4; ++i)
    for (FFUInt32 p = 0; p < 40; ++p) {
      const FFMixed n = callUInt(FF_GET_PARAMETER_NAME, p, nullptr);
      if (n.PointerValue && std::strncmp(static_cast<const char*>(n.PointerValue), names[i], 16) == 0) {
        SetParameterStruct s{};
        s.ParameterNumber = p;
        std::memcpy(&s.NewParameterValue.UIntValue, &values[i], 4);
        callPtr(FF_SET_PARAMETER, &s, g_world->anchor);
      }
    }
  const std::uint8_t warm[] = {1, 0, 0, 0, 9, 9};
  for (int f = 0; f < 3; ++f) {
    Reader r{warm, sizeof warm};
    frame(r, g_world->anchor);
  }
  g_tally = Tally{};
  std::atexit(printTally);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ++g_tally.inputs;
  const Timed timed(g_tally.inputSeconds);
  Reader in{{data, size}};
  std::vector<FFInstanceID> live;
  std::vector<FFInstanceID> dead;
  auto pick = [&]() -> FFInstanceID {
    const std::uint8_t k = in.byte();
    if (k < 8 && !dead.empty()) return dead[k % dead.size()];  // stale id: must be refused
    if (k < 12) return nullptr;
    return live.empty() ? nullptr : live[k % live.size()];
  };
  int frames = 0, instantiations = 0;
  while (in.more()) {
    switch (in.byte() % 12) {
      case 0: {  // instantiate
        if (instantiations >= kMaxInstantiations) break;
        ++instantiations;
        FFGLViewportStruct vp = in.instanceSize();
        const Timed timedCall(g_tally.instanceSeconds);
        ++g_tally.instantiations;
        const FFMixed r = glCall([&] { return callPtr(FF_INSTANTIATE_GL, &vp, nullptr); });
        if (r.PointerValue && std::uint32_t(std::uintptr_t(r.PointerValue)) != FF_FAIL) live.push_back(r.PointerValue);
        break;
      }
      case 1: {  // deinstantiate, in any order
        if (live.empty()) break;
        const std::size_t k = in.byte() % live.size();
        const Timed timedCall(g_tally.instanceSeconds);
        glCall([&] { return callUInt(FF_DEINSTANTIATE_GL, 0, live[k]); });
        dead.push_back(live[k]);
        live.erase(live.begin() + std::ptrdiff_t(k));
        break;
      }
      case 2:
      case 3: {  // set a parameter, index in or out of range
        SetParameterStruct s{};
        s.ParameterNumber = in.byte() % 32;
        const float v = in.value();
        std::memcpy(&s.NewParameterValue.UIntValue, &v, 4);
        callPtr(FF_SET_PARAMETER, &s, pick());
        break;
      }
      case 4:
      case 5: {  // a frame, with or without input
        if (frames++ >= kMaxFrames) break;
        FFInstanceID id = pick();
        frame(in, id);
        break;
      }
      case 6: {
        const double t = in.time();
        callPtr(FF_SET_TIME, &t, pick());
        break;
      }
      case 7: {
        SetBeatinfoStruct b{in.value(), in.value()};
        callPtr(FF_SET_BEATINFO, &b, pick());
        break;
      }
      case 8: {  // resize; GL work waits for the next frame
        FFGLViewportStruct vp = in.instanceSize();
        glCall([&] { return callPtr(FF_RESIZE, &vp, pick()); });
        break;
      }
      case 9:
      case 10:
        metadata(in, pick());
        break;
      case 11:
        if (in.byte() % 2 == 0) callUInt(FF_INITIALISE_V2, 0, nullptr);
        else if (live.empty()) callUInt(FF_DEINITIALISE, 0, nullptr);
        break;
    }
  }
  const Timed teardown(g_tally.instanceSeconds);
  for (FFInstanceID id : live) glCall([&] { return callUInt(FF_DEINSTANTIATE_GL, 0, id); });
  return 0;
}
