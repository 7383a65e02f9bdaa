// Hosts that misbehave the way real ones are known to, one table row each,
// every call through plugMain: a host that reads the short name as a string,
// one that initialises after instantiating, one that never sends the time,
// one that leaves a GL error pending, one that passes a parameter index where
// a pointer belongs, ones that misuse the string-buffer codes, and pointers
// below 64 KiB for every code that takes one.
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "GLErrorFailures.h"
#include "host/GLErrors.h"
#include "RobustnessUtil.h"

namespace {

using orvtest::testPicture;

// Same-size frames of the same programs on the same input are bit-identical
// on llvmpipe; 1e-6 leaves room for nothing but float printing.
constexpr float kSameRender = 1e-6f;
constexpr int kW = 32, kH = 12;

struct Env {
  const host::PluginLibrary& lib;
  const host::InputTexture& input;
};

std::unique_ptr<host::PluginInstance> make(const Env& e) {
  std::string error;
  auto p = host::PluginInstance::create(e.lib, kW, kH, &error);
  EXPECT_TRUE(p) << error;
  return p;
}

// `frames` frames into a fresh float target; the time is sent only when
// `t0` is not negative. Returns the last frame.
std::vector<float> render(host::PluginInstance& inst, const host::InputTexture& input, int frames, double t0 = 0.0) {
  auto target = host::RenderTarget::create(inst.width(), inst.height());
  for (int i = 0; i < frames; ++i) {
    if (t0 >= 0.0) inst.setTime(t0 + i / 60.0);
    EXPECT_EQ(inst.process(&input, *target), FF_SUCCESS);
  }
  return target->readFloats();
}

// One host reads the answer as a C string straight away: it must be a real,
// terminated name of at most 16 characters, before and after initialise.
void shortNameReadAsAString(const Env& e) {
  const auto* info = static_cast<const PluginInfoStruct*>(e.lib.call(FF_GET_INFO).PointerValue);
  ASSERT_NE(info, nullptr);
  const std::string name(info->PluginName, strnlen(info->PluginName, 16));
  for (int initialised = 0; initialised < 2; ++initialised) {
    if (initialised) {
      ASSERT_TRUE(e.lib.initialise());
    }
    const FFMixed r = e.lib.callUInt(FF_GET_PLUGIN_SHORT_NAME, 0);
    ASSERT_FALSE(host::failedPointer(r));
    const char* shortName = static_cast<const char*>(r.PointerValue);
    const std::size_t n = strnlen(shortName, 17);
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, 16u) << "no terminator within 17 bytes";
    EXPECT_EQ(std::string(shortName, n), name);
  }
}

// One host instantiates first and initialises afterwards: both instances,
// the one made before and the one made after, draw the same picture.
void initialiseAfterInstantiate(const Env& e) {
  auto before = make(e);
  ASSERT_TRUE(before);
  const std::vector<float> first = render(*before, e.input, 2);
  ASSERT_EQ(e.lib.callUInt(FF_INITIALISE_V2, 0).UIntValue, FF_SUCCESS);
  auto after = make(e);
  ASSERT_TRUE(after);
  EXPECT_TRUE(orvtest::imageNear(render(*after, e.input, 2), first, kW, kH, kSameRender, "instance made after"));
  EXPECT_TRUE(orvtest::imageNear(render(*before, e.input, 2, 10.0), render(*after, e.input, 2, 10.0), kW, kH,
                                 kSameRender, "both after initialise"));
}

// One host never sends the time. At rest the picture is the one a host with
// a clock gets; with drift on, it still moves (on the instance's own clock).
void neverSetsTheTime(const Env& e) {
  auto timed = make(e), untimed = make(e);
  ASSERT_TRUE(timed && untimed);
  const std::vector<float> rest = render(*untimed, e.input, 3, -1.0);
  EXPECT_EQ(orvtest::premultipliedFault(rest, kW, 1e-5f), "");  // float target: rounding of the last multiply only
  EXPECT_TRUE(orvtest::imageNear(rest, render(*timed, e.input, 3), kW, kH, kSameRender, "no time vs time"));
  ASSERT_TRUE(untimed->setParam("Drift", 1.0f));
  const std::vector<float> a = render(*untimed, e.input, 1, -1.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::vector<float> b = render(*untimed, e.input, 1, -1.0);
  float moved = 0.0f;
  for (std::size_t i = 0; i < a.size(); ++i) moved = std::max(moved, std::fabs(a[i] - b[i]));
  // 0.3 s of drift moves the pattern by about 1 % of the width: far more than float noise.
  EXPECT_GT(moved, 1e-3f) << "the picture stands still without host time";
}

// One host leaves GL_INVALID_ENUM pending (glEnable(GL_TEXTURE_2D) in a core
// context) before each call. The plugin does not fail, draws as it would
// otherwise, adds no error (the host's error reports would fail this test),
// and the host still finds its own error afterwards.
void pendingHostGLError(const Env& e) {
  auto clean = make(e);
  ASSERT_TRUE(clean);
  const std::vector<float> expected = render(*clean, e.input, 2);
  clean.reset();
  const auto hostError = [] {
    const orvtest::AllowGLErrors own;  // the host's error, not the plugin's
    glEnable(GL_TEXTURE_2D);
  };
  const auto hostFindsItsError = [](const char* call) {
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM)) << "after " << call;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "after " << call;
  };
  hostError();
  auto dirty = make(e);
  ASSERT_TRUE(dirty);
  hostFindsItsError("instantiate");
  auto target = host::RenderTarget::create(kW, kH);
  for (int i = 0; i < 2; ++i) {
    hostError();
    dirty->setTime(i / 60.0);
    hostFindsItsError("set time");
    hostError();
    ASSERT_EQ(dirty->process(&e.input, *target), FF_SUCCESS);
    hostFindsItsError("process");
  }
  EXPECT_TRUE(orvtest::imageNear(target->readFloats(), expected, kW, kH, kSameRender, "frame after a host error"));
  hostError();
  ASSERT_TRUE(dirty->resize(kW + 8, kH));
  hostFindsItsError("resize");
  hostError();
  dirty.reset();
  hostFindsItsError("deinstantiate");
}

// One host passes the parameter index where FF_GET_PARAM_GROUP wants a
// GetStringStruct pointer: refused, and the proper call still answers.
void paramIndexForParamGroup(const Env& e) {
  const FFUInt32 count = e.lib.callUInt(FF_GET_NUM_PARAMETERS, 0).UIntValue;
  ASSERT_GT(count, 0u);
  for (FFUInt32 i = 0; i < count + 2; ++i) EXPECT_EQ(e.lib.callUInt(FF_GET_PARAM_GROUP, i).UIntValue, FF_FAIL) << i;
  char buffer[32] = {'x'};
  GetStringStruct proper{0, {buffer, sizeof buffer}};
  EXPECT_EQ(e.lib.callPointer(FF_GET_PARAM_GROUP, &proper).UIntValue, FF_SUCCESS);
}

// Hosts that misuse the string-buffer codes (50 group, 51 display name): an
// index where the struct belongs, a zero-length buffer, a parameter the
// plugin lacks, 51 without an instance or with one that is not live. Each is
// refused with FF_FAIL and not a byte of the host's buffer is written; the
// proper calls answer afterwards.
void stringBufferMisuse(const Env& e) {
  auto inst = make(e);
  ASSERT_TRUE(inst);
  const FFUInt32 count = e.lib.callUInt(FF_GET_NUM_PARAMETERS, 0).UIntValue;
  ASSERT_GT(count, 0u);
  int notLive = 0;  // an address that is no instance of the plugin
  const struct {
    const char* what;
    FFUInt32 code;
    FFUInt32 param;
    FFUInt32 maxToWrite;
    FFInstanceID id;  // nullptr, or the live instance when `live`
    bool live;
  } kCases[] = {
      {"group into a zero-length buffer", FF_GET_PARAM_GROUP, 0, 0, nullptr, false},
      {"group of a parameter past the last", FF_GET_PARAM_GROUP, count, 16, nullptr, false},
      {"group of parameter 0xFFFFFFFF", FF_GET_PARAM_GROUP, 0xFFFFFFFFu, 16, nullptr, false},
      {"display name into a zero-length buffer", FF_GET_PARAM_DISPLAY_NAME, 0, 0, nullptr, true},
      {"display name of a parameter past the last", FF_GET_PARAM_DISPLAY_NAME, count, 16, nullptr, true},
      {"display name without an instance", FF_GET_PARAM_DISPLAY_NAME, 0, 16, nullptr, false},
      {"display name with an id that is no instance", FF_GET_PARAM_DISPLAY_NAME, 0, 16, &notLive, false},
  };
  for (const auto& c : kCases) {
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    GetStringStruct req{c.param, {buffer, c.maxToWrite}};
    EXPECT_EQ(e.lib.callPointer(c.code, &req, c.live ? inst->id() : c.id).UIntValue, FF_FAIL) << c.what;
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#')) << c.what << ": written";
  }
  // The index where the struct belongs, for 51 with a live instance too.
  for (FFUInt32 i = 0; i < count + 2; ++i)
    EXPECT_EQ(e.lib.callUInt(FF_GET_PARAM_DISPLAY_NAME, i, inst->id()).UIntValue, FF_FAIL) << i;
  char buffer[32] = {};
  GetStringStruct proper{0, {buffer, sizeof buffer - 1}};
  EXPECT_EQ(e.lib.callPointer(FF_GET_PARAM_DISPLAY_NAME, &proper, inst->id()).UIntValue, FF_SUCCESS);
  EXPECT_STREQ(buffer, "Style");
  std::memset(buffer, 0, sizeof buffer);
  EXPECT_EQ(e.lib.callPointer(FF_GET_PARAM_GROUP, &proper).UIntValue, FF_SUCCESS);
  EXPECT_STREQ(buffer, "Glass");
}

// Every code whose input is a pointer, given values below 64 KiB (never a
// valid pointer on our platforms), with and without a live instance: the
// code's failure answer and no crash. Pointers inside the structs too.
void pointersBelow64KiB(const Env& e) {
  enum Answer { fail, failPointer, null };
  const struct {
    FFUInt32 code;
    Answer answer;
  } kCodes[] = {{FF_SET_PARAMETER, fail},
                {FF_PROCESS_OPENGL, fail},
                {FF_INSTANTIATE_GL, failPointer},
                {FF_SET_TIME, fail},
                {FF_RESIZE, fail},
                {FF_GET_PARAMETER_ELEMENT_NAME, null},  // the name getters answer null for what they cannot name
                {FF_GET_PARAMETER_ELEMENT_VALUE, fail},
                {FF_SET_PARAMETER_ELEMENT_VALUE, fail},
                {FF_SET_BEATINFO, fail},
                {FF_SET_HOSTINFO, fail},
                {FF_GET_RANGE, fail},
                {FF_GET_THUMBNAIL, fail},
                {FF_GET_FILE_PARAMETER_EXTENSION, null},
                {FF_GET_PARAMETER_EVENTS, fail},
                {FF_GET_SEPARATOR_ELEMENT_INDEX, fail},
                {FF_GET_PARAM_GROUP, fail},
                {FF_GET_PARAM_DISPLAY_NAME, fail}};
  const std::uintptr_t kLow[] = {0, 1, 7, 25, 0x1000, 0xFFFF};
  auto inst = make(e);
  ASSERT_TRUE(inst);
  for (const auto& c : kCodes)
    for (std::uintptr_t p : kLow)
      for (FFInstanceID id : {FFInstanceID(nullptr), inst->id()}) {
        const FFMixed r = e.lib.callPointer(c.code, reinterpret_cast<const void*>(p), id);
        const std::string what = host::functionCodeName(c.code) + " given " + std::to_string(p);
        if (c.answer == null) {
          EXPECT_EQ(r.PointerValue, nullptr) << what;
        } else {
          EXPECT_EQ(r.UIntValue, FF_FAIL) << what;
          if (c.answer == failPointer) {
            EXPECT_TRUE(host::failedPointer(r)) << what;
          }
        }
      }
  // Low pointers inside otherwise sound structs.
  const auto low = reinterpret_cast<FFGLTextureStruct**>(std::uintptr_t(0x40));
  ProcessOpenGLStruct badList{1, low, 0};
  EXPECT_EQ(e.lib.callPointer(FF_PROCESS_OPENGL, &badList, inst->id()).UIntValue, FF_FAIL);
  FFGLTextureStruct* lowEntry[1] = {reinterpret_cast<FFGLTextureStruct*>(std::uintptr_t(0x20))};
  ProcessOpenGLStruct badEntry{1, lowEntry, 0};
  EXPECT_EQ(e.lib.callPointer(FF_PROCESS_OPENGL, &badEntry, inst->id()).UIntValue, FF_FAIL);
  SetHostinfoStruct badHost{reinterpret_cast<const char*>(std::uintptr_t(3)), "1.0"};
  EXPECT_EQ(e.lib.callPointer(FF_SET_HOSTINFO, &badHost, inst->id()).UIntValue, FF_FAIL);
  for (FFUInt32 code : {FFUInt32(FF_GET_PARAM_GROUP), FFUInt32(FF_GET_PARAM_DISPLAY_NAME)}) {
    GetStringStruct badAddress{0, {reinterpret_cast<char*>(std::uintptr_t(0x100)), 16}};
    EXPECT_EQ(e.lib.callPointer(code, &badAddress, inst->id()).UIntValue, FF_FAIL) << host::functionCodeName(code);
  }
  // The instance lives on and draws.
  EXPECT_EQ(orvtest::premultipliedFault(render(*inst, e.input, 1), kW, 1e-5f), "");
}

struct HostCase {
  const char* name;
  void (*run)(const Env&);
};

const HostCase kHostCases[] = {
    {"ShortNameReadAsAString", shortNameReadAsAString},
    {"InitialiseAfterInstantiate", initialiseAfterInstantiate},
    {"NeverSetsTheTime", neverSetsTheTime},
    {"PendingHostGLError", pendingHostGLError},
    {"ParamIndexForParamGroup", paramIndexForParamGroup},
    {"StringBufferMisuse", stringBufferMisuse},
    {"PointersBelow64KiB", pointersBelow64KiB},
};

// gtest names a case by its row, not its bytes.
void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }

class MisbehavingHosts : public orvtest::PluginLibraryTest, public ::testing::WithParamInterface<HostCase> {};

TEST_P(MisbehavingHosts, PluginCopes) {
  while (glGetError() != GL_NO_ERROR) {
  }
  auto input = host::makeInputTexture(kW, kH, testPicture(kW, kH));
  GetParam().run(Env{*lib, input});
  host::deleteInputTexture(input);
}

INSTANTIATE_TEST_SUITE_P(Hosts, MisbehavingHosts, ::testing::ValuesIn(kHostCases),
                         [](const ::testing::TestParamInfo<HostCase>& i) { return std::string(i.param.name); });

}  // namespace
