// The drifting glass at any length of show: through the real plugin library,
// a frame at minute 1, hour 1, hour 6, day 1 and week 1 of host time is the
// frame of the same drift phase early in the show; and in the shader, the
// wrapped drift draws what the unwrapped one would, random cells included.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "GlassFixture.h"
#include "clock/Clock.h"
#include "effects/glass/GlassDrift.h"
#include "effects/glass/IMAG_Brindlecast.h"
#include "kit/GLCaps.h"
#include "support/EffectDriver.h"
#include "support/FXBaseTestAccess.h"
#include "support/ImageExpect.h"

namespace {

using glasstest::GlassPluginTest;
using glasstest::Input;

constexpr int kW = 96, kH = 54;
constexpr double kLengths[] = {60.0, 3600.0, 21600.0, 86400.0, 604800.0};
// The hashed styles: their random cells must come round with the drift's wrap.
constexpr int kHashedStyles[] = {2, 3, 4, 7};  // Blocks, Pixel, Diamond, Hex

// Cell borders move by float rounding of positions near 10 (1e-6 picture
// heights) between the two ways of reaching a phase: a pixel whose centre is
// that close to a border may take the next cell. 1/255 everywhere else.
bool samePicture(const std::vector<float>& a, const std::vector<float>& b, int w, int h, std::string* why) {
  int off = 0;
  float worst = 0.0f;
  for (std::size_t i = 0; i < a.size() && i < b.size(); i += 4) {
    float d = 0.0f;
    for (int k = 0; k < 4; ++k) d = std::max(d, std::fabs(a[i + k] - b[i + k]));
    worst = std::max(worst, d);
    off += d > 1.0f / 255.0f ? 1 : 0;
  }
  *why = std::to_string(off) + " pixels off, worst " + std::to_string(worst);
  return a.size() == b.size() && a.size() == std::size_t(w) * h * 4 && off <= 2;
}

class LongShowGlass : public GlassPluginTest {};

TEST_F(LongShowGlass, EveryLengthDrawsTheFrameOfItsDriftPhase) {
  // The host's clock drives the shaders' time (read before the process's first frame).
  setenv("FX_DEMO_CLOCK", "1", 1);
  Input in;
  makeInput(in, kW, kH, glasstest::coordinatePicture(kW, kH));
  auto frameAt = [&](int style, double t) {
    auto inst = neutralInstance(kW, kH);
    EXPECT_TRUE(inst);
    if (!inst) return std::vector<float>();
    setLens(*inst, style, 0.05f, 1.0f, 0.35f);
    EXPECT_TRUE(inst->setParam("Drift", 1.0f));
    EXPECT_TRUE(inst->setTime(t));
    return render(*inst, in);
  };
  for (int style : kHashedStyles)
    for (double L : kLengths) {
      // The same drift phase early in the show: L less whole wraps of the offset.
      const double period = orv::glassDrift(0.0, float(style), 0.05f, 1.0f).period;
      const double early = std::fmod(L * 0.03, period) / 0.03;
      ASSERT_LT(early, 600.0);
      std::string why;
      EXPECT_TRUE(samePicture(frameAt(style, L), frameAt(style, early), kW, kH, &why))
          << glasstest::kStyles[style] << " at " << L << " s against " << early << " s: " << why;
    }
}

// The glass effect with the drift uniforms set by the test: the unwrapped
// offset a week of drift reaches, or the wrapped one the plugin sends.
struct ForcedDrift : IMAG_Brindlecast {
  float offset = 0.0f, cells = 1.0f;
  void OnMainProgram(ffglex::FFGLShader& program) override {
    program.Set("glassDrift", offset);
    program.Set("glassPeriod", cells);
  }
};

class LongShowShader : public orvtest::GLTest {};

TEST_F(LongShowShader, TheWrapKeepsEveryCell) {
  const std::vector<float> picture = glasstest::coordinatePicture(kW, kH);
  for (int style : kHashedStyles) {
    const orv::GlassDrift g = orv::glassDrift(0.0, float(style), 0.05f, 1.0f);
    auto draw = [&](float offset, float cells) {
      ForcedDrift e;
      orvtest::EffectDriver d(e, kW, kH);
      EXPECT_TRUE(d.ok());
      d.setInput(kW, kH, picture, 0, 0, GL_RGBA32F);
      for (const auto& [name, value] : {std::pair<const char*, float>{"Style", float(style)},
                                        {"Size", 0.05f},
                                        {"Frost", 0.0f},
                                        {"Chroma", 0.0f},
                                        {"Edges", 0.0f},
                                        {"Inertia", 0.0f},
                                        {"Material", 0.0f}})
        d.setParam(name, value);
      e.offset = offset;
      e.cells = cells;
      EXPECT_TRUE(d.frame(0.0));
      return d.output();
    };
    const float phase = 0.3f * float(g.period);  // somewhere inside the period
    const std::vector<float> wrapped = draw(phase, float(g.cells));
    // One period on, and ids wrapped by the period: the same cells.
    std::string why;
    EXPECT_TRUE(samePicture(draw(phase + float(g.period), float(g.cells)), wrapped, kW, kH, &why))
        << glasstest::kStyles[style] << ": " << why;
    // The same offset with ids that never wrap draws other random cells: the wrap of the ids is what holds.
    EXPECT_FALSE(samePicture(draw(phase + float(g.period), 4194304.0f), wrapped, kW, kH, &why))
        << glasstest::kStyles[style] << ": " << why;
  }
}

// The Digital debris flicker past the point where the old clock froze it
// (1,226 s) and at week 1: the debris clock is set there through test access,
// and the render program must get a new draw number 15 times a second.
TEST_F(LongShowShader, DigitalFlickerKeepsDrawingAtEveryLength) {
  using A = FXBaseTestAccess;
  // Without a compile thread the general debris render program draws every frame: read it.
  ffgl::GLCaps hidden;
  hidden.parallelCompile = true;
  ffgl::HideGLCapsForTesting(hidden);
  for (double L : {60.0, 1500.0, 604800.0}) {
    IMAG_Brindlecast e;
    orvtest::EffectDriver d(e, 48, 27);
    ASSERT_TRUE(d.ok());
    d.setParam("Debris", 1.0f);
    d.setParam("Material", 11.0f);  // "Digital"
    ASSERT_TRUE(d.frame(0.0));
    A::ptime(e) = L;
    A::debrisFrameCount(e) = std::uint32_t(L * 60.0);
    const GLuint program = A::debrisRenderProgram(e).GetGLID();
    const GLint at = glGetUniformLocation(program, "flickerStep");
    ASSERT_GE(at, 0);
    GLint last = -1;
    int draws = 0;
    for (int k = 1; k <= 60; ++k) {
      ASSERT_TRUE(d.frame(k / 60.0));
      GLint step = -1;
      glGetUniformiv(program, at, &step);
      draws += k > 1 && step != last ? 1 : 0;
      last = step;
    }
    // 59 frame steps of 1/60 s: 14 or 15 new draws, whichever side of a draw the second starts.
    EXPECT_GE(draws, 14) << L;
    EXPECT_LE(draws, 15) << L;
    EXPECT_NEAR(A::ptime(e), L + 60.0 / 60.0, 1e-6) << L;
  }
  ffgl::HideGLCapsForTesting({});
}

// The kit sends every program the wraps of `time` beside it, so helpers can
// count on the unwrapped clock: read back from the program after frames at
// host times on both sides of a wrap and a week on.
struct WrapsProbe : FXBase {
  WrapsProbe() {
    FinishEffect(
        "uniform int timeWraps;\n"
        "void main() { fragColor = vec4(fract(time), float(timeWraps) * 1e-9, 0.0, 1.0); }\n",
        orv::Studio3D::Off, orv::DefaultMaterial::Solid, orv::ScopeDefault::FullFrame);
  }
};

TEST_F(LongShowShader, TheKitSendsTheWrapsOfTime) {
  setenv("FX_DEMO_CLOCK", "1", 1);
  if (!orv::hostClockMode()) GTEST_SKIP() << "the clock mode was read before this test";
  using A = FXBaseTestAccess;
  WrapsProbe e;
  orvtest::EffectDriver d(e, 16, 8);
  ASSERT_TRUE(d.ok());
  d.setParam("Debris", 0.0f);
  const struct {
    double host;
    int wraps;
    float time;
  } frames[] = {{4095.5, 0, 4095.5f}, {4096.25, 1, 0.25f}, {8192.5, 2, 0.5f}, {604800.0, 147, 2688.0f}};
  for (const auto& f : frames) {
    ASSERT_TRUE(d.frame(f.host));
    const GLuint program = A::shader(e).GetGLID();
    const GLint wrapsAt = glGetUniformLocation(program, "timeWraps"), timeAt = glGetUniformLocation(program, "time");
    ASSERT_GE(wrapsAt, 0);
    GLint wraps = -1;
    GLfloat time = -1.0f;
    glGetUniformiv(program, wrapsAt, &wraps);
    glGetUniformfv(program, timeAt, &time);
    EXPECT_EQ(wraps, f.wraps) << f.host;
    EXPECT_EQ(time, f.time) << f.host;
  }
}

}  // namespace
