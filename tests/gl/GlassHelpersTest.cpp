// The glass source's helper block and hexCell, compiled with the common
// library the way the framework links them, against hand-computed values.
#include <cmath>
#include <string>
#include <vector>

#include "GlassReference.h"
#include "LibraryProbe.h"
#include "clock/Clock.h"
#include "effect_shaders.h"

namespace {

using orvtest::ExprCase;
using orvtest::GLTest;
using orvtest::PassRunner;

constexpr int kTex = 64;

// Everything of the glass source ahead of its main: the helpers and hexCell.
std::string helpersText() {
  const std::string src = orv::shaders::glass_frag;
  const auto begin = src.find("// IMAG helpers");
  const auto end = src.find("void main()");
  if (begin == std::string::npos || end == std::string::npos) return {};
  return src.substr(begin, end - begin);
}

const char* const kProbes = R"(
uniform float one;
vec4 setupProbe() { SETUP return vec4(P.x, L, a, tx.x); }
vec4 hexProbe(vec2 p) { vec2 l; vec2 c = hexCell(p * one, l); return vec4(c, l); }
)";

std::string programFor(const std::vector<ExprCase>& cases) {
  orvtest::KitProbe kit({"Inertia", "Scope", "Mask_Source", "Luma_Key", "Volume_3D", "Mix"});
  const std::string body = orv::pieces::commonLibrary() + helpersText() + orvtest::expressionBody(cases, kProbes);
  return kit.CompleteFragmentText(orv::pieces::safeMath() + orv::SubstituteSafeMath(body));
}

// rgb = (u^2, u/2 + v/4, 0.6), opaque: a quadratic, a linear and a flat channel.
std::vector<float> picture() {
  std::vector<float> px(std::size_t(kTex) * kTex * 4);
  for (int y = 0; y < kTex; ++y)
    for (int x = 0; x < kTex; ++x) {
      const float u = (x + 0.5f) / kTex, v = (y + 0.5f) / kTex;
      float* p = &px[(std::size_t(y) * kTex + x) * 4];
      p[0] = u * u, p[1] = 0.5f * u + 0.25f * v, p[2] = 0.6f, p[3] = 1.0f;
    }
  return px;
}

// CPU cellular distances with the reference hash (for the vor case).
glassref::V2 vorCPU(glassref::V2 q) {
  float d1 = 9, d2 = 9;
  for (int oy = -1; oy <= 1; ++oy)
    for (int ox = -1; ox <= 1; ++ox) {
      const glassref::V2 id{std::floor(q.x) + ox, std::floor(q.y) + oy};
      const glassref::V2 h = glassref::hash22(id);
      const float d = std::hypot(q.x - id.x - h.x, q.y - id.y - h.y);
      if (d < d1) d2 = d1, d1 = d;
      else if (d < d2) d2 = d;
    }
  return {d1, d2};
}

class GlassHelpersTest : public GLTest {};

TEST_F(GlassHelpersTest, HelpersGiveTheirHandValues) {
  ASSERT_FALSE(helpersText().empty());
  // At uv (0.5, 0.5) the picture holds (0.25, 0.375, 0.6, 1); its luma is 0.363275.
  // edgeMag, 2-pixel taps: the Sobel sums are 8 * (2/64) * dL/du and dL/dv, with
  // dL/du = 0.299 * 2u + 0.587 * 0.5 = 0.5925 and dL/dv = 0.587 * 0.25 = 0.14675.
  const float em = std::hypot(0.25f * 0.5925f, 0.25f * 0.14675f);
  // blurR, radius 16 px: the rings cancel on linear channels; on u^2 they add
  // sum(w d^2) / 22 = 0.25 * (16/64)^2.
  const float blurR0 = 0.25f + 0.25f * 0.0625f;
  const glassref::V2 vq = vorCPU({3.3f, 5.7f});
  // Finish with Mix 0.25: colour mix(orig, col, 0.25), alpha mix(1, 0.6, 0.25) = 0.9.
  const std::vector<ExprCase> cases = {
      // Tolerances: 1e-5 for plain arithmetic; 1e-4 where bilinear reads of u^2
      // (off by at most h^2/4 = 6e-5) enter; 2e-3 where the hash (products near
      // 2e3, ulp 1e-4, a few ulps apart from ours) places the feature points.
      {"rgb2hsvRed", "vec4(rgb2hsv(vec3(1.0, 0.0, 0.0) * one), 0.0)", {0, 1, 1, 0}, 1e-5f},
      {"rgb2hsvBlueish", "vec4(rgb2hsv(vec3(0.2, 0.4, 0.8) * one), 0.0)", {0.6111111f, 0.75f, 0.8f, 0}, 1e-5f},
      {"rgb2hsvGreenish", "vec4(rgb2hsv(vec3(0.3, 0.9, 0.6) * one), 0.0)", {0.4166667f, 0.6666667f, 0.9f, 0}, 1e-5f},
      {"hsv2rgbBack", "vec4(hsv2rgb(vec3(0.6111111, 0.75, 0.8) * one), 0.0)", {0.2f, 0.4f, 0.8f, 0}, 1e-5f},
      {"hueRGBWraps", "vec4(hueRGB(1.25 * one, 1.0), 0.0)", {0.5f, 1, 0, 0}, 1e-5f},
      {"hueRGBHalfSat", "vec4(hueRGB(0.0, 0.5 * one), 0.0)", {1, 0.5f, 0.5f, 0}, 1e-5f},
      {"contrastF", "vec4(contrastF(0.6 * one, 0.5), contrastF(0.9 * one, 1.0), contrastF(0.5 * one, 3.0), contrastF(0.1 * one, 1.0))",
       {0.7f, 1, 0.5f, 0}, 1e-5f},
      {"tick", "vec4(tick(4.0 * one), tick(0.5 * one), 0.0, 0.0)", {10, 1, 0, 0}, 0},
      {"setup", "setupProbe()", {0.5f, 0.363275f, 1, 1.0f / kTex}, 1e-4f},
      {"SandLU", "vec4(S(vec2(0.5) * one), LU(vec2(0.5) * one))", {0.25f, 0.375f, 0.6f, 0.363275f}, 1e-4f},
      {"edgeMag", "vec4(edgeMag(vec2(0.5) * one, 2.0), 0.0, 0.0, 0.0)", {em, 0, 0, 0}, 1e-4f},
      {"blurR", "vec4(blurR(vec2(0.5) * one, 16.0), 0.0)", {blurR0, 0.375f, 0.6f, 0}, 1e-4f},
      {"vor", "vec4(vor(vec2(3.3, 5.7) * one), vor(vec2(3.0, 5.0) + hash22(vec2(3.0, 5.0)) * one).x, 0.0)",
       {vq.x, vq.y, 0, 0}, 2e-3f},
      {"finishBlends", "finish(vec3(1.0, 0.0, 0.5) * one, 0.6, vec2(0.5))", {0.39375f, 0.253125f, 0.5175f, 0.9f}, 1e-4f},
      {"hexCellHome", "hexProbe(vec2(0.1, 0.2))", {0, 0, 0.1f, 0.2f}, 1e-5f},
      {"hexCellOffsetRow", "hexProbe(vec2(0.45, 0.8))", {0.5f, 0.8660254f, -0.05f, -0.0660254f}, 1e-5f},
      {"hexCellNegative", "hexProbe(vec2(-0.95, -0.1))", {-1, 0, 0.05f, -0.1f}, 1e-5f},
  };
  PassRunner pass(programFor(cases), orvtest::effectVertex());
  ASSERT_TRUE(pass.ok()) << pass.log();
  const GLuint tex = orvtest::makeTexture(kTex, kTex, picture());
  pass.texture("inputTexture", 0, tex);
  pass.set("one", 1.0f).set("maxUV", 1.0f, 1.0f).set("resolution", float(kTex), float(kTex)).set("time", 2.7f);
  pass.set("Mix", 0.25f).set("Volume_3D", 0.0f);
  orvtest::expectExpressions(pass, cases);

  // Mix 1 clamps the colour; an out-of-range alpha is clamped too.
  const std::vector<ExprCase> finishClamp = {
      {"finishClamps", "finish(vec3(2.0, -1.0, 0.5) * one, 1.7, vec2(0.5))", {1, 0, 0.5f, 1}, 1e-6f}};
  PassRunner clampPass(programFor(finishClamp), orvtest::effectVertex());
  ASSERT_TRUE(clampPass.ok()) << clampPass.log();
  clampPass.texture("inputTexture", 0, tex);
  clampPass.set("one", 1.0f).set("maxUV", 1.0f, 1.0f).set("resolution", float(kTex), float(kTex));
  clampPass.set("Mix", 1.0f).set("Volume_3D", 0.0f);
  orvtest::expectExpressions(clampPass, finishClamp);
  orvtest::deleteTexture(tex);
}

// grain: per-pixel noise around 0, from the pixel and the time; at time 0 the
// pixel (0.5, 0.5) hashes exactly (0.5, 0.5).
TEST_F(GlassHelpersTest, GrainFollowsPixelAndTime) {
  // The pixel (0.5, 0.5) and the first of grain's 97 draws.
  const float h = hashref::grainHash(0.5f, 0.5f, 0u);
  const std::vector<ExprCase> cases = {
      // Integer hashing: exact but for the scaling by amt.
      {"grainAtTimeZero", "vec4(grain(2.0 * one), grain(0.0), 0.0, 0.0)", {(h - 0.5f) * 2.0f, 0, 0, 0}, 1e-4f}};
  PassRunner pass(programFor(cases), orvtest::effectVertex());
  ASSERT_TRUE(pass.ok()) << pass.log();
  pass.set("one", 1.0f).set("maxUV", 1.0f, 1.0f).set("resolution", 1.0f, 1.0f).set("time", 0.0f);
  orvtest::expectExpressions(pass, cases);

  // It changes with the time.
  pass.setInt("caseId", 0);
  const float atZero = pass.run(1, 1)[0];
  pass.set("time", 0.05f);
  EXPECT_GT(std::fabs(pass.run(1, 1)[0] - atZero), 1e-3f);
}

// tick and grain count on the unwrapped clock (timeWraps x 4096 + time) that
// the kit sends: across the wrap of `time` and a week into the show, tick(r) is
// floor(clock x r) (held in 24 bits: signed, modulo 2^24) and grain's draw the
// one of the clock's phase at 13.7 a second, against a CPU reference in double
// fed the float `time` and the wraps exactly as the clock splits them.
TEST_F(GlassHelpersTest, TickAndGrainRunOnAcrossTheWrap) {
  const float rates[4] = {13.7f, 0.3f, 3.0f, 30.0f};
  const std::vector<ExprCase> cases = {
      {"tick", "vec4(tick(13.7 * one), tick(0.3 * one), tick(3.0 * one), tick(30.0 * one))", {0, 0, 0, 0}, 0},
      {"grain", "vec4(grain(one), 0.0, 0.0, 0.0)", {0, 0, 0, 0}, 0}};
  PassRunner pass(programFor(cases), orvtest::effectVertex());
  ASSERT_TRUE(pass.ok()) << pass.log();
  pass.set("one", 1.0f).set("maxUV", 1.0f, 1.0f).set("resolution", 1.0f, 1.0f);

  auto wrap24 = [](double n) {
    return std::fmod(std::fmod(n + 8388608.0, 16777216.0) + 16777216.0, 16777216.0) - 8388608.0;
  };
  // The shader multiplies float `time` by r in float: within a few ulps of
  // 56,000 (0.004 steps) at the end of a wrap. Counts that close to a step
  // are skipped; so are grain phases within 0.3 draws of the next draw.
  int tickChecked = 0, grainChecked = 0, tickSteps = 0;
  float lastTick30 = 0.0f;
  auto check = [&](double seconds, const std::string& what) {
    ffglqs::Clock clock;
    orv::advanceClock(clock, seconds, 0, true);
    pass.set("time", clock.time).setInt("timeWraps", clock.wrapsUniform());
    const double unwrapped = double(clock.wrapsUniform()) * ffglqs::Clock::kTimeWrap + double(clock.time);
    pass.setInt("caseId", 0);
    const std::vector<float> ticks = pass.run(1, 1);
    for (int k = 0; k < 4; ++k) {
      const double steps = unwrapped * double(rates[k]);
      if (std::fabs(steps - std::round(steps)) < 0.02) continue;
      ++tickChecked;
      EXPECT_EQ(double(ticks[std::size_t(k)]), wrap24(std::floor(steps))) << what << " tick(" << rates[k] << ")";
    }
    tickSteps = int(ticks[3] - lastTick30);
    lastTick30 = ticks[3];
    pass.setInt("caseId", 1);
    const double phase = unwrapped * double(13.7f) - std::floor(unwrapped * double(13.7f));
    const double draw = phase * 97.0;
    if (std::fabs(draw - std::round(draw)) > 0.3) {
      ++grainChecked;
      EXPECT_NEAR(pass.run(1, 1)[0], hashref::grainHash(0.5f, 0.5f, std::uint32_t(draw)) - 0.5f, 1e-6f)
          << what << " grain";
    }
  };
  // 60 frames at 60 fps over the wrap, a quarter frame off the steps of tick(30).
  for (double base : {4096.0, 147.0 * 4096.0, 7324.0 * 4096.0})
    for (int k = 0; k < 60; ++k) {
      const double t = base - 0.5 + k / 60.0 + 1.0 / 240.0;
      check(t, std::to_string(t) + " s");
      // tick(30) steps on by 0 or 1 every frame, the wrap of `time` included.
      if (k > 0) {
        EXPECT_TRUE(tickSteps == 0 || tickSteps == 1 || (base > 1e7 && tickSteps == -16777215))
            << t << " s: tick(30) stepped by " << tickSteps;
      }
    }
  EXPECT_GT(tickChecked, 600);  // of 720
  EXPECT_GT(grainChecked, 60);  // of 180
}

}  // namespace
