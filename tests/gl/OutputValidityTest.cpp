// Whatever values and sizes a host sends, a frame either fails cleanly
// (FF_FAIL, target untouched) or draws only valid premultiplied pixels.
#include <limits>

#include "RobustnessUtil.h"

namespace {

using orvtest::premultipliedFault;
using orvtest::testPicture;

// Float targets hold the shader's output unrounded; 1e-5 allows for the
// rounding of the final premultiply.
constexpr float kTol = 1e-5f;
constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

class OutputValidity : public orvtest::PluginLibraryTest {
 protected:
  void SetUp() override {
    PluginLibraryTest::SetUp();
    ASSERT_TRUE(lib->initialise());
    params = lib->parameters();
  }
  // One frame into a target cleared to a sentinel: FF_SUCCESS with valid
  // pixels, or FF_FAIL with the sentinel intact; no GL error either way.
  // Returns a fault or "".
  std::string checkFrame(host::PluginInstance& inst, const host::InputTexture& input, host::RenderTarget& target) {
    target.clear(0.25f, 0.5f, 0.125f, 1.0f);
    while (glGetError() != GL_NO_ERROR) {
    }
    const FFResult r = inst.process(&input, target);
    // Failing cleanly includes not leaving a GL error behind for the host.
    if (const GLenum e = glGetError(); e != GL_NO_ERROR) return "GL error " + std::to_string(e);
    const std::vector<float> out = target.readFloats();
    if (r == FF_FAIL) {
      for (std::size_t i = 0; i < out.size(); i += 4)
        if (out[i] != 0.25f || out[i + 1] != 0.5f || out[i + 2] != 0.125f || out[i + 3] != 1.0f)
          return "failed frame drew";
      return {};
    }
    if (r != FF_SUCCESS) return "odd result " + std::to_string(r);
    return premultipliedFault(out, target.width(), kTol);
  }
  // Turns on every optional path: motion, person scope, debris, 3D.
  void everythingOn(host::PluginInstance& inst) {
    inst.setOption("Motion_Mode", "Motion");
    inst.setOption("Scope", "Person");
    inst.setOption("Material", "Sand Dust");
    inst.setParam("Debris", 1.0f);
    inst.setParam("Studio_3D", 1.0f);
    inst.setParam("Volume_3D", 1.0f);
    inst.setParam("Drift", 1.0f);
  }
  std::vector<host::ParamInfo> params;
};

// Every parameter, alone, at NaN, ±infinity and ±huge, with the optional
// paths off and on. One instance per configuration, back to the default
// after each value; a wide viewport keeps the 480-wide analysis fields short.
TEST_F(OutputValidity, NonFiniteAndHugeParameterValues) {
  const float values[] = {kNaN, kInf, -kInf, 3.0e38f, -3.0e38f};
  const int w = 32, h = 8;
  auto input = host::makeInputTexture(w, h, testPicture(w, h));
  auto target = host::RenderTarget::create(w, h);
  int frame = 0;
  for (int config = 0; config < 2; ++config) {
    auto inst = host::PluginInstance::create(*lib, w, h);
    ASSERT_TRUE(inst);
    if (config) everythingOn(*inst);
    for (const host::ParamInfo& p : params) {
      for (float v : values) {
        ASSERT_TRUE(inst->setParam(p.index, v));
        inst->setTime(++frame / 30.0);
        EXPECT_EQ(checkFrame(*inst, input, *target), "") << p.name << " = " << v << (config ? " (everything on)" : "");
      }
      ASSERT_TRUE(inst->setParam(p.index, p.defaultValue));
    }
    if (config) everythingOn(*inst);  // the sweep reset these to their defaults
    inst->setTime(++frame / 30.0);
    EXPECT_EQ(checkFrame(*inst, input, *target), "") << "back at the defaults";
  }
  host::deleteInputTexture(input);
}

TEST_F(OutputValidity, AllParametersNonFiniteAtOnce) {
  const int w = 32, h = 8;
  auto input = host::makeInputTexture(w, h, testPicture(w, h));
  auto target = host::RenderTarget::create(w, h);
  for (float v : {kNaN, kInf, -kInf}) {
    auto inst = host::PluginInstance::create(*lib, w, h);
    ASSERT_TRUE(inst);
    everythingOn(*inst);
    for (const host::ParamInfo& p : params) ASSERT_TRUE(inst->setParam(p.index, v));
    for (int frame = 0; frame < 3; ++frame) {
      inst->setTime(frame / 30.0);
      EXPECT_EQ(checkFrame(*inst, input, *target), "") << v << " frame " << frame;
    }
  }
  host::deleteInputTexture(input);
}

// Host time and beat values are numbers from the host too.
TEST_F(OutputValidity, NonFiniteTimeAndBeat) {
  const int w = 32, h = 8;
  auto input = host::makeInputTexture(w, h, testPicture(w, h));
  auto target = host::RenderTarget::create(w, h);
  struct Case {
    double time;
    float bpm, phase;
  } cases[] = {{0.0, 120.0f, 0.0f},   {double(kNaN), 120.0f, 0.0f}, {double(kInf), kNaN, kNaN},
               {-double(kInf), kInf, -kInf}, {1e300, 0.0f, 1e30f},   {-5.0, -120.0f, -3.0f},
               {0.5, 120.0f, 0.5f}};
  for (int config = 0; config < 2; ++config) {
    auto inst = host::PluginInstance::create(*lib, w, h);
    ASSERT_TRUE(inst);
    if (config) everythingOn(*inst);
    for (const Case& c : cases) {
      inst->setTime(c.time);
      inst->setBeat(c.bpm, c.phase);
      for (int frame = 0; frame < 2; ++frame)
        EXPECT_EQ(checkFrame(*inst, input, *target), "")
            << "time " << c.time << " bpm " << c.bpm << " phase " << c.phase << (config ? " (everything on)" : "");
    }
  }
  host::deleteInputTexture(input);
}

struct SizeCase {
  int w, h;              // viewport
  int inW, inH;          // input picture
  int allocW, allocH;    // input allocation
};

class OutputSizes : public OutputValidity, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(OutputSizes, ExtremeSizes) {
  const SizeCase c = GetParam();
  auto input = host::makeInputTexture(c.inW, c.inH, testPicture(c.inW, c.inH), c.allocW, c.allocH);
  auto target = host::RenderTarget::create(c.w, c.h);
  ASSERT_TRUE(target);
  for (int config = 0; config < 2; ++config) {
    auto inst = host::PluginInstance::create(*lib, c.w, c.h);
    ASSERT_TRUE(inst);
    if (config) everythingOn(*inst);
    for (int frame = 0; frame < 2; ++frame) {
      inst->setTime(frame / 30.0);
      EXPECT_EQ(checkFrame(*inst, input, *target), "") << (config ? "everything on, " : "") << "frame " << frame;
    }
  }
  host::deleteInputTexture(input);
}

INSTANTIATE_TEST_SUITE_P(Sizes, OutputSizes,
                         ::testing::Values(SizeCase{1, 1, 1, 1, 1, 1}, SizeCase{16, 16, 16, 16, 16, 16},
                                           SizeCase{4000, 100, 400, 10, 400, 10}, SizeCase{100, 4000, 10, 400, 10, 400},
                                           SizeCase{1, 1, 64, 64, 64, 64}, SizeCase{64, 48, 1, 1, 1024, 512},
                                           SizeCase{2, 300, 3, 3, 3, 3}));

// 8K once, into an 8-bit target as most hosts use; a few rows are checked.
TEST_F(OutputValidity, EightKViewport) {
  const int w = 7680, h = 4320;
  auto input = host::makeInputTexture(64, 36, testPicture(64, 36));
  auto target = host::RenderTarget::create(w, h, GL_RGBA8);
  ASSERT_TRUE(target);
  auto inst = host::PluginInstance::create(*lib, w, h);
  ASSERT_TRUE(inst);
  const FFResult r = inst->process(&input, *target);
  ASSERT_TRUE(r == FF_SUCCESS || r == FF_FAIL);
  if (r == FF_SUCCESS) {
    std::vector<std::uint8_t> row(std::size_t(w) * 4);
    GLint prevRead = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prevRead);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target->framebuffer());
    std::size_t covered = 0;
    for (int y : {0, 1, h / 3, h / 2, h - 2, h - 1}) {
      glReadPixels(0, y, w, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* c = &row[std::size_t(x) * 4];
        // Rounding each channel to 8 bits separately may put rgb one step above alpha.
        ASSERT_LE(std::max({c[0], c[1], c[2]}), c[3] + 1) << "pixel " << x << ", " << y;
        covered += c[3] > 0 ? 1 : 0;
      }
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(prevRead));
    EXPECT_GT(covered, std::size_t(w) * 5) << "the picture covers the output";
  }
  host::deleteInputTexture(input);
}

}  // namespace
