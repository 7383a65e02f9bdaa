// The wrapper main on real GL, through whole main programs assembled from
// tiny effects: generic inertia (dead zone, limit, both low-pass paths),
// Studio 3D and motion reveal switched off and on, and effects that break
// the assembly rules.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "GLErrorFailures.h"
#include "LibraryProbe.h"

namespace {

using orvtest::GLTest;
using orvtest::PassRunner;

// Writes the displaced and the undisplaced coordinate (i_uv0 becomes fxUV0).
const char* const kCoordEffect = "void main()\n{\n  fragColor = vec4(i_uv, i_uv0);\n}\n";
// A fixed premultiplied colour, unlike the input below.
const char* const kFlatEffect = "void main()\n{\n  fragColor = vec4(0.12, 0.24, 0.06, 0.6);\n}\n";
const float kFlat[4] = {0.12f, 0.24f, 0.06f, 0.6f};
const float kInput[4] = {0.1f, 0.5f, 0.9f, 1.0f};

constexpr int kW = 16, kH = 12;  // output size

orv::MainSwitches allOn() { return {true, true, true, false}; }

// The parameters exist exactly when their switches are on, in the framework's order.
std::string mainProgram(const std::string& effect, const orv::MainSwitches& s) {
  std::vector<std::string> params;
  if (s.motionReveal) params.insert(params.end(), {"Motion_Mode", "Motion", "Motion_Sens", "Motion_Decay"});
  if (s.make3D) params.push_back("Studio_3D");
  params.insert(params.end(), {"Debris", "Inertia", "Scope", "Mask_Source", "Luma_Key"});
  return orvtest::KitProbe(params).CompleteFragmentText(orv::buildMainProgramText(effect, s));
}

class WrapperMainGLTest : public orvtest::TextureOwningTest {
 protected:
  GLuint flat(float r, float g, float b, float a) { return texture(1, 1, {r, g, b, a}); }
  // Main program with everything bound that the wrapper may read; all features off.
  std::unique_ptr<PassRunner> program(const std::string& effect, const orv::MainSwitches& s = allOn()) {
    auto pass = std::make_unique<PassRunner>(mainProgram(effect, s), orvtest::effectVertex());
    if (!pass->ok()) return pass;
    pass->set("maxUV", 1.0f, 1.0f).set("resolution", float(kW), float(kH)).set("fieldTexel", 1.0f / 32, 1.0f / 32);
    pass->texture("inputTexture", 0, flat(kInput[0], kInput[1], kInput[2], kInput[3]));
    pass->texture("maskField", 1, flat(1, 1, 1, 0.5f));
    pass->texture("physField", 5, flat(0, 0, 0, 0));
    pass->texture("revealField", 6, flat(0, 0, 0, 1));
    pass->texture("inertiaField", 15, flat(0, 0, 0, 1));
    pass->set("Inertia", 0.0f).set("fxInertiaPre", 0.0f).set("Studio_3D", 0.0f);
    pass->set("Motion_Mode", 0.0f).set("Motion", 1.0f).set("Scope", 0.0f);
    return pass;
  }
};

// i_uv at the centre of pixel (x, y).
float iuvX(int x, float maxU) { return (float(x) + 0.5f) / kW * maxU; }
float iuvY(int y, float maxV) { return (float(y) + 0.5f) / kH * maxV; }

TEST_F(WrapperMainGLTest, InertiaZeroReadsNoDisplacement) {
  auto pass = program(kCoordEffect);
  ASSERT_TRUE(pass->ok()) << pass->log();
  // NaN displacement everywhere: any read of it would poison fxUV.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  pass->texture("physField", 5, flat(0, 0, nan, nan)).texture("inertiaField", 15, flat(nan, nan, 0, 1));
  pass->set("maxUV", 0.5f, 0.75f);
  for (const float pre : {0.0f, 1.0f}) {
    const std::vector<float> out = pass->set("fxInertiaPre", pre).run(kW, kH);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const float* p = orvtest::px(out, kW, x, y);
        EXPECT_EQ(p[0], p[2]) << x << "," << y;  // fxUV == fxUV0 == i_uv, exactly
        EXPECT_EQ(p[1], p[3]) << x << "," << y;
        EXPECT_NEAR(p[2], iuvX(x, 0.5f), 1e-6f);  // interpolated texture coordinate
        EXPECT_NEAR(p[3], iuvY(y, 0.75f), 1e-6f);
      }
    }
  }
}

struct ShiftCase {
  const char* label;
  float dx, dy, inertia;
  float sx, sy;  // expected picture shift Dm x Inertia, in uv
};

// Dead zone below 0.0015, smooth fade to 0.005 (halfway at 0.00325 gives half),
// limit at length 0.02 before the Inertia factor.
const ShiftCase kShifts[] = {
    {"belowDeadZone", 0.001f, 0, 1, 0, 0},
    {"deadZoneEdge", 0.0015f, 0, 1, 0, 0},
    {"fadeHalfway", 0.00325f, 0, 1, 0.001625f, 0},
    {"fadeHalfwayDown", 0, -0.00325f, 2, 0, -0.00325f},
    {"fadeComplete", 0.004f, 0.003f, 1, 0.004f, 0.003f},
    {"limited", 0.03f, 0.04f, 1, 0.012f, 0.016f},
    {"limitedTwice", 0.08f, 0, 2, 0.04f, 0},
    {"limitedHalf", -0.06f, 0.08f, 0.5f, -0.006f, 0.008f},
};

TEST_F(WrapperMainGLTest, DisplacementHasDeadZoneFadeAndLimit) {
  auto pass = program(kCoordEffect);
  ASSERT_TRUE(pass->ok()) << pass->log();
  const float maxU = 0.5f, maxV = 0.75f;
  pass->set("maxUV", maxU, maxV);
  for (const ShiftCase& c : kShifts) {
    // Both paths: the wrapper's own nine-tap low-pass of a uniform field, and the pre-smoothed field.
    pass->texture("physField", 5, flat(0, 0, c.dx, c.dy)).texture("inertiaField", 15, flat(c.dx, c.dy, 0, 1));
    pass->set("Inertia", c.inertia);
    for (const float pre : {0.0f, 1.0f}) {
      const std::vector<float> out = pass->set("fxInertiaPre", pre).run(kW, kH);
      for (int y = 0; y < kH; y += 5) {
        for (int x = 0; x < kW; x += 5) {
          const float* p = orvtest::px(out, kW, x, y);
          // Float sums of ten taps and the smoothstep: well below 1e-6 uv.
          EXPECT_NEAR(p[0], iuvX(x, maxU) - c.sx * maxU, 1e-6f) << c.label << " pre " << pre;
          EXPECT_NEAR(p[1], iuvY(y, maxV) - c.sy * maxV, 1e-6f) << c.label << " pre " << pre;
          EXPECT_NEAR(p[2], iuvX(x, maxU), 1e-6f) << c.label;  // fxUV0 never moves
          EXPECT_NEAR(p[3], iuvY(y, maxV), 1e-6f) << c.label;
        }
      }
    }
  }
}

// Displacement that is affine in uv, so bilinear reads reproduce it exactly.
constexpr int kPhys = 32;
void affineD(double u, double v, double& dx, double& dy) {
  dx = 0.06 * (u - 0.4);
  dy = 0.012 * (v - 0.5) + 0.002;
}

// The golden-angle disc of the smoothing pass, on the CPU.
void lowPass(double u, double v, double aspYX, double& mx, double& my) {
  mx = my = 0;
  for (int k = 0; k < 9; ++k) {
    const double a = 2.39996 * k, r = k == 0 ? 0.0 : 0.04 * std::sqrt(k / 8.0), w = k == 0 ? 2.0 : 1.0;
    double dx, dy;
    affineD(std::clamp(u + std::cos(a) * r * aspYX, 0.0, 1.0), std::clamp(v + std::sin(a) * r, 0.0, 1.0), dx, dy);
    mx += w * dx;
    my += w * dy;
  }
  mx /= 10;
  my /= 10;
}

TEST_F(WrapperMainGLTest, PreSmoothedAndSelfComputedLowPassAgree) {
  const double aspYX = double(kH) / kW;
  std::vector<float> phys, smoothed;
  for (int y = 0; y < kPhys; ++y) {
    for (int x = 0; x < kPhys; ++x) {
      const double u = (x + 0.5) / kPhys, v = (y + 0.5) / kPhys;
      double dx, dy, mx, my;
      affineD(u, v, dx, dy);
      lowPass(u, v, aspYX, mx, my);
      phys.insert(phys.end(), {0, 0, float(dx), float(dy)});
      smoothed.insert(smoothed.end(), {float(mx), float(my), 0, 1});
    }
  }
  auto pass = program(kCoordEffect);
  ASSERT_TRUE(pass->ok()) << pass->log();
  const float maxU = 0.8f, maxV = 0.9f, inertia = 1.5f;
  pass->set("maxUV", maxU, maxV).set("Inertia", inertia);
  pass->texture("physField", 5, texture(kPhys, kPhys, phys)).texture("inertiaField", 15, texture(kPhys, kPhys, smoothed));
  const std::vector<float> own = pass->set("fxInertiaPre", 0.0f).run(kW, kH);
  const std::vector<float> pre = pass->set("fxInertiaPre", 1.0f).run(kW, kH);
  int compared = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const double u = (x + 0.5) / kW, v = (y + 0.5) / kH;
      // Keep the disc (radius 0.04) away from the border, where bilinear reads flatten.
      if (u < 0.1 || u > 0.9 || v < 0.1 || v > 0.9) continue;
      ++compared;
      double mx, my;
      lowPass(u, v, aspYX, mx, my);
      const double dl = std::hypot(mx, my);
      if (dl > 0.02) {
        mx *= 0.02 / dl;
        my *= 0.02 / dl;
      }
      const double t = std::clamp((dl - 0.0015) / 0.0035, 0.0, 1.0), fade = t * t * (3 - 2 * t);
      const double ex = iuvX(x, maxU) - mx * fade * inertia * maxU, ey = iuvY(y, maxV) - my * fade * inertia * maxV;
      // Bilinear weights may be quantised (1/512 of a texel of a 0.06-per-uv
      // slope), and the fade's slope of 430 per uv amplifies that: 2e-5.
      EXPECT_NEAR(orvtest::px(own, kW, x, y)[0], ex, 2e-5) << x << "," << y;
      EXPECT_NEAR(orvtest::px(own, kW, x, y)[1], ey, 2e-5) << x << "," << y;
      EXPECT_NEAR(orvtest::px(pre, kW, x, y)[0], ex, 2e-5) << x << "," << y;
      EXPECT_NEAR(orvtest::px(pre, kW, x, y)[1], ey, 2e-5) << x << "," << y;
    }
  }
  EXPECT_GT(compared, 40);
}

TEST_F(WrapperMainGLTest, FeaturesOffLeaveTheOutputBitForBit) {
  auto pass = program(kFlatEffect);
  ASSERT_TRUE(pass->ok()) << pass->log();
  // A rounded body to relight and a still picture to reveal: either feature would show.
  pass->texture("maskField", 1, texture(2, 1, {1, 1, 0.2f, 0.5f, 1, 1, 0.9f, 0.3f}));
  struct Case {
    float studio, mode, motion;
  };
  const Case off[] = {{0, 0, 1}, {0.001f, 0, 1}, {0.001f, 1, 0.001f}, {0.0005f, 1, 0}, {0, 0.4f, 1}};
  for (const Case& c : off) {
    const std::vector<float> out = pass->set("Studio_3D", c.studio).set("Motion_Mode", c.mode).set("Motion", c.motion).run(kW, kH);
    for (int i = 0; i < kW * kH; ++i) {
      for (int k = 0; k < 4; ++k) ASSERT_EQ(out[i * 4 + k], kFlat[k]) << c.studio << " " << c.mode << " " << c.motion;
    }
  }
  const std::vector<float> relit = pass->set("Studio_3D", 0.5f).set("Motion_Mode", 0.0f).run(kW, kH);
  EXPECT_GT(std::fabs(relit[0] - kFlat[0]) + std::fabs(relit[3] - kFlat[3]), 1e-3f);
}

TEST_F(WrapperMainGLTest, StudioThreeDScalesItsArgumentsAndGuardsTheResult) {
  // Saturated blue over a steeply rounded body: the relit colour's push away
  // from grey leaves the premultiplied range unless the output is guarded.
  const char* const blue = "void main()\n{\n  fragColor = vec4(0.0, 0.0, 1.0, 1.0);\n}\n";
  std::vector<float> field;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const float u = (x + 0.5f) / 32;
      field.insert(field.end(), {1, 0.1f + 0.8f * u, 0.1f + 0.8f * u, 0.5f});
    }
  auto pass = program(blue);
  ASSERT_TRUE(pass->ok()) << pass->log();
  pass->texture("maskField", 1, texture(32, 32, field));
  const std::vector<float> out = pass->set("Studio_3D", 1.0f).run(kW, kH);
  // Reference: the library's make3DPM with relief 0.9, edge 0.6, shadow 0.7.
  PassRunner ref(orvtest::libraryProgram("uniform int guarded;\nvoid main()\n{\n"
                                         "  vec4 m = make3DPM(vec4(0.0, 0.0, 1.0, 1.0), i_uv / maxUV, 0.9, 0.6, 0.7);\n"
                                         "  fragColor = guarded == 1 ? safePM(m) : m;\n}\n"),
                 orvtest::effectVertex());
  ASSERT_TRUE(ref.ok()) << ref.log();
  ref.set("maxUV", 1.0f, 1.0f).set("resolution", float(kW), float(kH)).set("fieldTexel", 1.0f / 32, 1.0f / 32);
  ref.texture("maskField", 1, texture(32, 32, field)).texture("physField", 5, flat(0, 0, 0, 0));
  ref.texture("inputTexture", 0, flat(kInput[0], kInput[1], kInput[2], kInput[3]));
  const std::vector<float> guarded = ref.setInt("guarded", 1).run(kW, kH);
  const std::vector<float> raw = ref.setInt("guarded", 0).run(kW, kH);
  EXPECT_TRUE(orvtest::imageNear(out, guarded, kW, kH, 1e-6f));  // the same functions on the same GPU
  float rawLow = 1, rawHigh = -1;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i % 4 < 3) {
      const float a = out[i - i % 4 + 3];
      EXPECT_LE(out[i], a) << i;
      EXPECT_GE(out[i], 0.0f) << i;
      rawLow = std::min(rawLow, raw[i]);
      rawHigh = std::max(rawHigh, raw[i] - raw[i - i % 4 + 3]);
    }
  }
  // Without the guard the colour would leave the range here.
  EXPECT_TRUE(rawLow < 0.0f || rawHigh > 0.0f) << rawLow << " " << rawHigh;
}

TEST_F(WrapperMainGLTest, MotionRevealShowsTheInputWhereNothingMoves) {
  auto pass = program(kFlatEffect);
  ASSERT_TRUE(pass->ok()) << pass->log();
  pass->set("Motion_Mode", 1.0f);
  struct Case {
    const char* label;
    float motion, trail;
    float effectShare;  // mix(1, smoothstep(0.02, 0.5, trail), Motion)
  };
  const Case cases[] = {{"stillFull", 1, 0, 0},          {"stillHalf", 0.5f, 0, 0.5f}, {"moving", 1, 1, 1},
                        {"fadingTrail", 1, 0.26f, 0.5f}, {"trailHalf", 0.5f, 0.26f, 0.75f}};
  for (const Case& c : cases) {
    pass->texture("revealField", 6, flat(c.trail, 0, 0, 1)).set("Motion", c.motion);
    const std::vector<float> out = pass->run(kW, kH);
    float e[4];
    for (int k = 0; k < 4; ++k) e[k] = kInput[k] + (kFlat[k] - kInput[k]) * c.effectShare;
    // One mix in float.
    EXPECT_TRUE(orvtest::imageNear(out, orvtest::solid(kW, kH, e[0], e[1], e[2], e[3]), kW, kH, 1e-6f, c.label));
  }
}

TEST_F(WrapperMainGLTest, RevealFieldIsReadAtTheInputTextureCoordinate) {
  auto pass = program(kFlatEffect);
  ASSERT_TRUE(pass->ok()) << pass->log();
  // The picture is the left half of the input texture, and only there does
  // the reveal field show movement: read at i_uv the whole picture moves.
  pass->set("maxUV", 0.5f, 1.0f).set("Motion_Mode", 1.0f).set("Motion", 1.0f);
  pass->texture("revealField", 6, texture(2, 1, {1, 0, 0, 1, 0, 0, 0, 1}, GL_NEAREST));
  const std::vector<float> out = pass->run(kW, kH);
  // Mix with weight 1 in float.
  ASSERT_TRUE(orvtest::imageNear(out, orvtest::solid(kW, kH, kFlat[0], kFlat[1], kFlat[2], kFlat[3]), kW, kH, 1e-6f));
}

TEST_F(WrapperMainGLTest, SwitchesOffNeedNoOptionalParametersAndBrandKeepsTheOutput) {
  // Without motion and Studio 3D parameters the blocks that read them are compiled out.
  const orv::MainSwitches none{false, false, false, false};
  auto bare = program(kFlatEffect, none);
  ASSERT_TRUE(bare->ok()) << bare->log();
  // The brand block compiles and, with no logo loaded, leaves the output alone.
  auto brand = program(kFlatEffect, {true, true, true, true});
  ASSERT_TRUE(brand->ok()) << brand->log();
  const std::vector<float> out = brand->run(kW, kH);
  for (int i = 0; i < kW * kH; ++i) {
    for (int k = 0; k < 4; ++k) ASSERT_EQ(out[i * 4 + k], kFlat[k]) << i;
  }
}

TEST_F(WrapperMainGLTest, EffectsBreakingTheRulesFailToCompile) {
  const char* const broken[] = {
      // Entry point not written exactly "void main()": two main functions remain.
      "void main( )\n{\n  fragColor = vec4(1.0);\n}\n",
      "void main(void)\n{\n  fragColor = vec4(1.0);\n}\n",
      // No guarded overload of log for vec2.
      "void main()\n{\n  fragColor = vec4(log(i_uv), 0.0, 1.0);\n}\n",
  };
  for (const char* effect : broken) {
    const orvtest::AllowGLErrors compileErrors;  // the driver reports the failed compile
    PassRunner pass(mainProgram(effect, allOn()), orvtest::effectVertex());
    EXPECT_FALSE(pass.ok()) << effect;
  }
  PassRunner good(mainProgram(kCoordEffect, allOn()), orvtest::effectVertex());
  EXPECT_TRUE(good.ok()) << good.log();
}

}  // namespace
