// Studio 3D lighting on real GL: vol3D, vol3DPM, rimTube3 and make3DPM against
// a CPU reference of their formulas over a mask field whose channels are
// affine in uv (linear filtering reproduces them exactly between texel
// centres), plus the edge cases where the lighting must change nothing.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "LibraryProbe.h"

namespace {

using orvtest::GLTest;
using orvtest::PassRunner;

// --- small vector kit for the CPU reference ----------------------------------
struct V3 {
  double x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, V3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
V3 operator+(V3 a, double s) { return {a.x + s, a.y + s, a.z + s}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 norm(V3 v) {
  const double l = std::sqrt(dot(v, v));
  return l > 1e-20 ? v * (1.0 / l) : V3{0, 0, 1};
}
V3 mix(V3 a, V3 b, double t) { return a + (b - a) * t; }
double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }
double smooth(double a, double b, double x) {
  const double t = clamp01((x - a) / (b - a));
  return t * t * (3 - 2 * t);
}
double spow(double x, double y) { return std::pow(std::max(x, 1e-30), y); }

// Mask field channels r, g, b, a as affine functions of uv.
struct Affine {
  std::array<double, 4> c0, cu, cv;
  std::array<double, 4> at(double u, double v) const {
    return {c0[0] + cu[0] * u + cv[0] * v, c0[1] + cu[1] * u + cv[1] * v, c0[2] + cu[2] * u + cv[2] * v,
            c0[3] + cu[3] * u + cv[3] * v};
  }
};

constexpr int kField = 32;  // field texels per side
constexpr int kOut = 16;    // output pixels per side

// Shared geometry: body gradient gB and the masked luma gradient gL.
struct Geometry {
  std::array<double, 4> F;
  double gBx, gBy, gLx, gLy, gMx, gMy;
};
Geometry geometry(const Affine& f, double u, double v, double e) {
  const auto F = f.at(u, v), x1 = f.at(u + e, v), x0 = f.at(u - e, v), y1 = f.at(u, v + e), y0 = f.at(u, v - e);
  const auto h = [](const std::array<double, 4>& s) { return 0.65 * s[2] + 0.35 * s[1]; };
  const double inside = F[0] >= 0.2 ? 1.0 : 0.0;
  return {F, h(x1) - h(x0), h(y1) - h(y0), (x1[3] - x0[3]) * inside, (y1[3] - y0[3]) * inside,
          x1[0] - x0[0], y1[0] - y0[0]};
}

V3 vol3DRef(V3 col, const Affine& f, double u, double v, double amt) {
  const Geometry g = geometry(f, u, v, 2.0 / kField);
  const V3 N = norm({-(7 * g.gBx + 1.2 * g.gMx + 1.8 * g.gLx), -(7 * g.gBy + 1.2 * g.gMy + 1.8 * g.gLy), 1});
  const V3 Ld = norm({-0.45, 0.55, 0.7});
  const V3 H = norm(Ld + V3{0, 0, 1});
  const double dif = (0.3 + clamp01(dot(N, Ld))) / (0.3 + Ld.z);
  const double rim = spow(1 - clamp01(N.z), 1.6);
  const double spc = std::max(spow(clamp01(dot(N, H)), 40) - spow(H.z, 40), 0.0);
  const double ao = g.F[2] > 0.98 ? 1.0 : 0.55 + 0.45 * smooth(0, 0.6, g.F[2]);
  const V3 lit = col * (dif * ao) + (col * 0.6 + 0.4) * (rim * 0.7) + V3{spc, spc, spc} * 0.55;
  return mix(col, lit, amt * smooth(0.02, 0.25, g.F[0] + 0.5 * g.F[1]));
}

// make3DPM without the outline tube (edge 0).
std::array<double, 4> make3DRef(std::array<double, 4> fx, const Affine& f, double u, double v, double relief,
                                double shadow, double bvx, double bvy) {
  const Geometry g = geometry(f, u, v, 2.0 / kField);
  const V3 N = norm({-(7.5 * g.gBx + 2.2 * g.gLx) * relief, -(7.5 * g.gBy + 2.2 * g.gLy) * relief, 1});
  const V3 c = fx[3] > 1e-4 ? V3{fx[0] / fx[3], fx[1] / fx[3], fx[2] / fx[3]} : V3{0, 0, 0};
  const double cm = std::max({c.x, c.y, c.z});
  const V3 hue = cm > 1e-3 ? c * (1 / cm) : V3{1, 1, 1};
  const V3 Lk = norm({-0.45 - 0.5 * 1.6 * bvx, 0.62 - 0.5 * 1.6 * bvy, 0.62});
  const V3 Lr = norm({0.75, 0.25, -0.35}), Lf = norm({0.5, -0.3, 0.8});
  const double dk = std::max(dot(N, Lk), 0.0), df = std::max(dot(N, Lf), 0.0);
  const double wrapR = clamp01((dot(N, Lr) + 0.55) / 1.55);
  const double fres = spow(1 - std::max(N.z, 0.0), 2.5);
  const double nh = std::max(dot(N, norm(Lk + V3{0, 0, 1})), 0.0);
  const double coat = spow(nh, 110), broad = spow(nh, 14);
  const double ao = 0.55 + 0.45 * smooth(0.45, 0.92, g.F[2]);
  V3 lit = c * (V3{1, 0.96, 0.9} * dk + V3{0.75, 0.85, 1.0} * (df * 0.28) + 0.4) * ao +
           V3{1, 0.97, 0.92} * (0.95 * coat + 0.18 * broad) + mix(V3{0.65, 0.8, 1.0}, hue, 0.65) * (fres * wrapR * 0.9);
  lit = {1 - std::exp(-1.7 * lit.x), 1 - std::exp(-1.7 * lit.y), 1 - std::exp(-1.7 * lit.z)};
  const double y = dot(lit, {0.299, 0.587, 0.114});
  lit = mix({y, y, y}, lit, 1.18);
  const V3 r = mix(c, lit, clamp01(1.1 * relief)) * fx[3];
  const double sh = 0.55 * smooth(0.05, 0.55, f.at(u - 0.02, v + 0.032)[2]) +
                    0.35 * smooth(0.3, 0.6, f.at(u - 0.004, v + 0.006)[2]);
  const double s = std::clamp(sh * shadow, 0.0, 0.9) * (1 - fx[3]);
  return {r.x, r.y, r.z, fx[3] + s * (1 - fx[3])};
}

std::array<double, 4> rimTubeRef(const Affine& f, double u, double v, double width, V3 c0, V3 c1, V3 hi,
                                 double gloss, double inset) {
  if (width <= 0.001) return {0, 0, 0, 0};
  const double hw = 0.05 + 0.14 * width, cb = 0.5 + 0.2 * inset;
  const double w = 1 - std::fabs(f.at(u, v)[2] - cb) / hw;  // lumpy 0: no wobble
  if (w <= 0) return {0, 0, 0, 0};
  const double e = 1.5 / kField;
  const double wx = std::fabs(f.at(u + e, v)[2] - cb) - std::fabs(f.at(u - e, v)[2] - cb);
  const double wy = std::fabs(f.at(u, v + e)[2] - cb) - std::fabs(f.at(u, v - e)[2] - cb);
  const double prof = std::sqrt(clamp01(w));
  const double k = 5 / std::max(prof, 0.2) / hw;
  const V3 N = norm({wx * k, wy * k, 1});
  const V3 Ld = norm({-0.4, 0.6, 0.7});
  const double df = std::max(dot(N, Ld), 0.0);
  const V3 refl = Ld * -1.0 - N * (2 * dot(N, Ld * -1.0));
  const double sp = spow(std::max(refl.z, 0.0), 20 + 60 * gloss);
  const double fr = (1 - N.z) * (1 - N.z);
  const V3 col = mix(c0, c1, df) * (0.45 + 0.7 * df) + hi * (sp * (0.4 + gloss)) + c1 * (fr * 0.35);
  const double al = smooth(0, 0.15, w);
  return {col.x * al, col.y * al, col.z * al, al};
}

// A rounded body: mask inside, the wide blur rising to the right and falling
// upwards, luma texture in y.
const Affine kBody{{0.6, 0.5, 0.4, 0.3}, {0.3, 0.4, 0.5, 0.0}, {0.0, 0.0, -0.2, 0.2}};

std::vector<float> sampleField(const Affine& f) {
  std::vector<float> texels;
  for (int y = 0; y < kField; ++y) {
    for (int x = 0; x < kField; ++x) {
      const auto s = f.at((x + 0.5) / kField, (y + 0.5) / kField);
      texels.insert(texels.end(), {float(s[0]), float(s[1]), float(s[2]), float(s[3])});
    }
  }
  return texels;
}

class Studio3DGLTest : public GLTest {
 protected:
  void TearDown() override {
    for (GLuint t : textures) orvtest::deleteTexture(t);
    GLTest::TearDown();
  }
  // `main` of the probe; `which` picks the function, the uniforms its arguments.
  std::unique_ptr<PassRunner> probe(const Affine& field) {
    auto pass = std::make_unique<PassRunner>(
        orvtest::libraryProgram("uniform int which;\n"
                                "uniform vec4 col;\n"
                                "uniform vec4 args;\n"
                                "void main()\n{\n"
                                "  vec2 uv = i_uv / maxUV;\n"
                                "  if (which == 0) fragColor = vec4(vol3D(col.rgb, uv, args.x), 0.0);\n"
                                "  else if (which == 1) fragColor = vol3DPM(col, uv, args.x);\n"
                                "  else if (which == 2) fragColor = make3DPM(col, uv, args.x, args.y, args.z);\n"
                                "  else fragColor = rimTube3(uv, args.x, col.rgb * 0.3, col.rgb * 1.15 + 0.05,"
                                " vec3(1.0), args.y, args.z, args.w);\n"
                                "}\n"),
        orvtest::effectVertex());
    textures.push_back(orvtest::makeTexture(kField, kField, sampleField(field)));
    pass->set("maxUV", 1.0f, 1.0f).set("fieldTexel", 1.0f / kField, 1.0f / kField);
    pass->set("resolution", float(kOut), float(kOut)).set("time", 0.0f);
    pass->texture("maskField", 1, textures.back());
    setBodyVelocity(*pass, 0, 0);
    return pass;
  }
  void setBodyVelocity(PassRunner& pass, float vx, float vy) {
    textures.push_back(orvtest::makeTexture(1, 1, {vx, vy, 0, 0}));
    pass.texture("physField", 5, textures.back());
  }
  static std::vector<float> draw(PassRunner& pass, int which, std::array<float, 4> col, std::array<float, 4> args) {
    pass.setInt("which", which).set("col", col[0], col[1], col[2], col[3]);
    return pass.set("args", args[0], args[1], args[2], args[3]).run(kOut, kOut);
  }
  // Pixel centres whose +-2-texel neighbourhood and shadow taps stay inside the field.
  template <class F>
  static void forInterior(F f) {
    for (int y = 3; y < kOut - 3; ++y)
      for (int x = 3; x < kOut - 3; ++x) f(x, y, (x + 0.5) / kOut, (y + 0.5) / kOut);
  }
  std::vector<GLuint> textures;
};

TEST_F(Studio3DGLTest, Vol3DMatchesItsFormula) {
  auto pass = probe(kBody);
  ASSERT_TRUE(pass->ok()) << pass->log();
  for (const float amt : {0.35f, 1.0f}) {
    const std::vector<float> out = draw(*pass, 0, {0.8f, 0.4f, 0.2f, 1}, {amt, 0, 0, 0});
    forInterior([&](int x, int y, double u, double v) {
      const V3 ref = vol3DRef({0.8, 0.4, 0.2}, kBody, u, v, amt);
      const float* p = orvtest::px(out, kOut, x, y);
      // Float arithmetic and pow(., 40) against double: about 1e-5 apart.
      EXPECT_NEAR(p[0], ref.x, 2e-4) << amt << " at " << x << "," << y;
      EXPECT_NEAR(p[1], ref.y, 2e-4) << amt << " at " << x << "," << y;
      EXPECT_NEAR(p[2], ref.z, 2e-4) << amt << " at " << x << "," << y;
    });
  }
}

TEST_F(Studio3DGLTest, Vol3DChangesNothingWhereItMustNot) {
  struct Case {
    const char* label;
    Affine field;
    float amt;
    float tolerance;
  };
  const Case cases[] = {
      // Off: the colour comes back bit for bit, over a field that would relight it.
      {"amtZero", kBody, 0.0f, 0},
      {"amtAtThreshold", kBody, 0.001f, 0},
      {"amtNegative", kBody, -0.5f, 0},
      // Flat and fully inside (full frame), constant luma: dif 1, rim and spc 0, ao 1.
      {"flatInside", {{1, 1, 1, 0.4}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 1.0f, 1e-6f},
      {"flatInsideHalf", {{1, 1, 1, 0.4}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0.5f, 1e-6f},
      // Background: mask and soft blur 0 give weight 0, whatever the luma does.
      {"background", {{0, 0, 0.1, 0.2}, {0, 0, 0.2, 0.5}, {0, 0, 0, -0.3}}, 1.0f, 0},
  };
  const float col[3] = {0.3f, 0.7f, 0.2f};
  for (const Case& c : cases) {
    auto pass = probe(c.field);
    ASSERT_TRUE(pass->ok()) << pass->log();
    const std::vector<float> out = draw(*pass, 0, {col[0], col[1], col[2], 1}, {c.amt, 0, 0, 0});
    for (int i = 0; i < kOut * kOut; ++i) {
      for (int k = 0; k < 3; ++k) ASSERT_NEAR(out[i * 4 + k], col[k], c.tolerance) << c.label << " pixel " << i;
    }
  }
  // The same field with the lighting on does change the colour: the cases above are not vacuous.
  auto pass = probe(kBody);
  const std::vector<float> lit = draw(*pass, 0, {col[0], col[1], col[2], 1}, {0.5f, 0, 0, 0});
  EXPECT_GT(std::fabs(orvtest::px(lit, kOut, 8, 8)[0] - col[0]), 1e-3f);
}

TEST_F(Studio3DGLTest, Vol3DPMOfTransparentIsTransparentBlack) {
  auto pass = probe(kBody);
  ASSERT_TRUE(pass->ok()) << pass->log();
  const std::vector<float> out = draw(*pass, 1, {0, 0, 0, 0}, {1.0f, 0, 0, 0});
  for (float v : out) ASSERT_EQ(v, 0.0f);
  // A half-covered pixel keeps its alpha and is relit in straight colour.
  const std::vector<float> half = draw(*pass, 1, {0.4f, 0.2f, 0.1f, 0.5f}, {1.0f, 0, 0, 0});
  forInterior([&](int x, int y, double u, double v) {
    const V3 ref = vol3DRef({0.8, 0.4, 0.2}, kBody, u, v, 1.0) * 0.5;
    const float* p = orvtest::px(half, kOut, x, y);
    EXPECT_NEAR(p[0], ref.x, 2e-4) << x << "," << y;  // as in Vol3DMatchesItsFormula
    EXPECT_NEAR(p[2], ref.z, 2e-4) << x << "," << y;
    EXPECT_EQ(p[3], 0.5f);
  });
}

TEST_F(Studio3DGLTest, Make3DMatchesItsFormula) {
  struct Case {
    const char* label;
    std::array<float, 4> fx;
    float relief, shadow, vx, vy;
  };
  const Case cases[] = {
      {"opaqueAtRest", {0.9f, 0.5f, 0.1f, 1}, 0.9f, 0.7f, 0, 0},
      {"opaqueMovingRight", {0.9f, 0.5f, 0.1f, 1}, 0.9f, 0.7f, 0.5f, 0},
      {"halfCoveredMovingDown", {0.2f, 0.3f, 0.1f, 0.5f}, 0.45f, 1.0f, 0, -0.3f},
      {"transparent", {0, 0, 0, 0}, 0.9f, 0.7f, 0, 0},
  };
  for (const Case& c : cases) {
    auto pass = probe(kBody);
    ASSERT_TRUE(pass->ok()) << pass->log();
    setBodyVelocity(*pass, c.vx, c.vy);
    const std::vector<float> out = draw(*pass, 2, c.fx, {c.relief, 0.0f, c.shadow, 0});
    forInterior([&](int x, int y, double u, double v) {
      const auto ref = make3DRef({c.fx[0], c.fx[1], c.fx[2], c.fx[3]}, kBody, u, v, c.relief, c.shadow, c.vx, c.vy);
      const float* p = orvtest::px(out, kOut, x, y);
      // pow(., 110) multiplies the float error of N . H by 110: about 1e-4.
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(p[k], ref[k], 1e-3) << c.label << " at " << x << "," << y;
    });
  }
}

TEST_F(Studio3DGLTest, KeyLightSwingsAgainstTheMotion) {
  // The blurs rise steeply to the right, so the normals lean well to the left
  // (x about -0.56): a key light swung to the left (body moving right) lights
  // them more, one swung to the right less.
  const Affine slope{{1, 0.1, 0.1, 0.5}, {0, 0.8, 0.8, 0}, {0, 0, 0, 0}};
  auto brightness = [&](float vx) {
    auto pass = probe(slope);
    setBodyVelocity(*pass, vx, 0);
    const std::vector<float> out = draw(*pass, 2, {0.5f, 0.5f, 0.5f, 1}, {0.9f, 0.0f, 0.0f, 0});
    double sum = 0;
    forInterior([&](int x, int y, double, double) { sum += orvtest::px(out, kOut, x, y)[0]; });
    return sum;
  };
  const double rest = brightness(0), right = brightness(0.4f), left = brightness(-0.4f);
  EXPECT_GT(right, rest + 0.1);
  EXPECT_LT(left, rest - 0.1);
}

TEST_F(Studio3DGLTest, ShadowOnlyOverTransparencyAndAtMostNinetyPercent) {
  struct Case {
    const char* label;
    float wide;  // constant wide blur b
    float shadow;
    float expectedAlpha;
  };
  // sh = 0.55 smoothstep(0.05, 0.55, b) + 0.35 smoothstep(0.3, 0.6, b): 0.9 at
  // b = 1, 0.55 x 0.972 + 0.35 x 0.74074 = 0.79386 at b = 0.5.
  const Case cases[] = {{"inside", 1, 1, 0.9f},     {"insideStrong", 1, 2, 0.9f},  {"edge", 0.5f, 1, 0.79386f},
                        {"edgeHalf", 0.5f, 0.5f, 0.39693f}, {"edgeStrong", 0.5f, 2, 0.9f}, {"outside", 0, 1, 0}};
  for (const Case& c : cases) {
    auto pass = probe({{1, 1, c.wide, 0.5}, {0, 0, 0, 0}, {0, 0, 0, 0}});
    ASSERT_TRUE(pass->ok()) << pass->log();
    const std::vector<float> clear = draw(*pass, 2, {0, 0, 0, 0}, {0.9f, 0.0f, c.shadow, 0});
    for (int i = 0; i < kOut * kOut; ++i) {
      EXPECT_EQ(clear[i * 4 + 0], 0.0f) << c.label;  // the shadow is black
      EXPECT_NEAR(clear[i * 4 + 3], c.expectedAlpha, 1e-5f) << c.label;  // smoothstep in float
    }
    // Over an opaque output the shadow does not show: identical to shadow 0.
    const std::vector<float> opaque = draw(*pass, 2, {0.6f, 0.3f, 0.2f, 1}, {0.9f, 0.0f, c.shadow, 0});
    const std::vector<float> none = draw(*pass, 2, {0.6f, 0.3f, 0.2f, 1}, {0.9f, 0.0f, 0.0f, 0});
    EXPECT_EQ(opaque, none) << c.label;
    for (int i = 0; i < kOut * kOut; ++i) EXPECT_EQ(opaque[i * 4 + 3], 1.0f) << c.label;
  }
}

TEST_F(Studio3DGLTest, RimTubeFollowsTheIsoLineAndVanishesAtZeroWidth) {
  // b runs from 0.25 to 0.85 across x, through the tube centre 0.57 (inset 0.35).
  const Affine ramp{{1, 1, 0.25, 0.5}, {0, 0, 0.6, 0}, {0, 0, 0, 0}};
  auto pass = probe(ramp);
  ASSERT_TRUE(pass->ok()) << pass->log();
  const std::array<float, 4> tint = {0.8f, 0.3f, 0.1f, 1};
  // lumpy 0 removes the noise wobble, so the CPU reference applies exactly.
  const std::vector<float> tube = draw(*pass, 3, tint, {0.6f, 0.9f, 0.35f, 0.0f});
  double covered = 0;
  forInterior([&](int x, int y, double u, double v) {
    const auto ref = rimTubeRef(ramp, u, v, 0.6, V3{0.8, 0.3, 0.1} * 0.3, V3{0.8, 0.3, 0.1} * 1.15 + 0.05,
                                {1, 1, 1}, 0.9, 0.35);
    const float* p = orvtest::px(tube, kOut, x, y);
    // pow(., 74) of a reflection term: float error about 1e-4.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(p[k], ref[k], 1e-3) << x << "," << y;
    covered += p[3];
  });
  EXPECT_GT(covered, 5.0);  // the tube is really drawn here
  for (const float width : {0.001f, 0.0f, -1.0f}) {
    const std::vector<float> none = draw(*pass, 3, tint, {width, 0.9f, 0.35f, 0.55f});
    for (float v : none) ASSERT_EQ(v, 0.0f) << width;
  }
  // Through make3DPM: an edge of 0.001 draws no tube, exactly like edge 0.
  const std::vector<float> edge0 = draw(*pass, 2, {0, 0, 0, 0}, {0.9f, 0.0f, 0.0f, 0});
  EXPECT_EQ(draw(*pass, 2, {0, 0, 0, 0}, {0.9f, 0.001f, 0.0f, 0}), edge0);
  EXPECT_NE(draw(*pass, 2, {0, 0, 0, 0}, {0.9f, 0.6f, 0.0f, 0}), edge0);
}

}  // namespace
