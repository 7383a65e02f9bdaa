// The glass refraction shader, rendered through the real plugin in our
// headless host. Most tests feed a picture that encodes its own coordinates,
// so each read-back colour says where the glass looked.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "GlassFixture.h"
#include "GlassReference.h"

namespace {

using glassref::V2;
using glasstest::GlassPluginTest;
using glasstest::Input;
using glasstest::kStyles;

constexpr int kW = 96, kH = 64;  // aspect 1.5, so the P-space / uv conversion is exercised
constexpr float kAspect = float(kW) / float(kH);

// Float rounding of the pattern coordinates and the bilinear read of a
// linear ramp: measured below 2e-6 uv on llvmpipe, 10x headroom.
constexpr float kPosTol = 2e-5f;
// The hashes multiply values near 100 into products near 2e4, where one float
// ulp is 2e-3; the GPU's operation order differs from ours by a few ulps, so
// a hash value may differ by up to about 6e-3 (measured). We allow 1e-2 of
// each hash's reach and skip pixels whose hash lies within 1e-2 of its wrap.
constexpr float kHashTol = 1e-2f;
constexpr float kHashWrapSkip = 1e-2f;
// A pixel is skipped when its cell changes within this distance (uv).
constexpr float kBorderEps = 2e-4f;

V2 pixelUV(int x, int y, int w, int h) { return {(float(x) + 0.5f) / float(w), (float(y) + 0.5f) / float(h)}; }
const float* pix(const std::vector<float>& img, int w, int x, int y) { return orvtest::px(img, w, x, y); }

// ---------------------------------------------------------------- lens against the CPU reference

struct LensCase {
  const char* name;
  float size, refract, magnify, chroma, frost;
  bool padded;  // input texture larger than the picture (maxUV < 1)
};

const LensCase kLensCases[] = {
    {"defaults", 0.05f, 1.0f, 0.35f, 0.0f, 0.0f, false},
    {"large_strong_flat", 0.12f, 2.0f, 0.0f, 0.0f, 0.0f, false},
    {"largest_weak_full_magnify", 0.2f, 0.5f, 1.0f, 0.0f, 0.0f, false},
    {"small_with_chroma", 0.03f, 1.5f, 0.6f, 0.8f, 0.0f, false},
    {"frost_and_chroma", 0.08f, 1.0f, 0.35f, 0.3f, 0.5f, false},
    {"padded_input", 0.05f, 1.0f, 0.35f, 0.0f, 0.0f, true},
};

class GlassLensTest : public GlassPluginTest, public ::testing::WithParamInterface<int> {};

TEST_P(GlassLensTest, SamplesWhereTheReferenceLensLooks) {
  const int style = GetParam();
  constexpr int allocW = 128, allocH = 80;
  // The padded picture continues the ramps over the whole allocation, so a
  // read that strayed beyond the picture would show as a position past its edge.
  Input plain, padded;
  makeInput(plain, kW, kH, glasstest::coordinatePicture(kW, kH));
  {
    std::vector<float> px(std::size_t(allocW) * allocH * 4);
    for (int y = 0; y < allocH; ++y)
      for (int x = 0; x < allocW; ++x) {
        const V2 uv = pixelUV(x, y, kW, kH);
        float* p = &px[(std::size_t(y) * allocW + std::size_t(x)) * 4];
        p[0] = uv.x, p[1] = uv.y, p[2] = (uv.x + uv.y) * 0.5f, p[3] = 1.0f;
      }
    padded.tex = host::makeInputTexture(allocW, allocH, px, 0, 0, GL_RGBA32F);
    padded.tex.width = kW;
    padded.tex.height = kH;
  }
  auto inst = neutralInstance(kW, kH);
  ASSERT_TRUE(inst);

  for (const LensCase& c : kLensCases) {
    SCOPED_TRACE(std::string(kStyles[style]) + " / " + c.name);
    setLens(*inst, style, c.size, c.refract, c.magnify);
    EXPECT_TRUE(inst->setParam("Chroma", c.chroma));
    EXPECT_TRUE(inst->setParam("Frost", c.frost));
    const std::vector<float> img = render(*inst, c.padded ? padded : plain);
    ASSERT_EQ(img.size(), std::size_t(kW) * kH * 4);

    const glassref::Settings s{style, c.size, c.refract, c.magnify};
    // Reads stop at the centre of the picture's last texel, padded or not.
    const float hiU = 1.0f - 0.5f / kW, hiV = 1.0f - 0.5f / kH;
    auto readU = [&](float u) { return std::clamp(std::clamp(u, 0.0f, 1.0f), 0.5f / kW, hiU); };
    auto readV = [&](float v) { return std::clamp(std::clamp(v, 0.0f, 1.0f), 0.5f / kH, hiV); };
    const float ch = 1.0f + c.chroma * 0.12f;

    int checked = 0, failed = 0;
    float worst = 0.0f;
    std::ostringstream report;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const V2 uv = pixelUV(x, y, kW, kH);
        const glassref::Lens L = glassref::lensAt(s, uv, kAspect);
        if (!glassref::awayFromBorder(s, uv, kAspect, kBorderEps) || L.hashMargin < kHashWrapSkip) continue;
        float er = 0, eg = 0, eb = 0;
        bool jitterNearWrap = false;
        for (int k = 0; k < 5; ++k) {
          V2 jo;
          if (k > 0) {
            const glassref::Jitter j = glassref::frostJitter({float(x) + 0.5f, float(y) + 0.5f}, k, c.frost, c.size, kAspect);
            jo = j.jo;
            jitterNearWrap |= c.frost > 0.0f && j.margin < kHashWrapSkip;
          }
          er += readU(uv.x + L.du.x * ch + jo.x);
          eg += readV(uv.y + L.du.y + jo.y);
          eb += (readU(uv.x + L.du.x / ch + jo.x) + readV(uv.y + L.du.y / ch + jo.y)) * 0.5f;
        }
        if (jitterNearWrap) continue;
        const float exp[3] = {er / 5.0f, eg / 5.0f, eb / 5.0f};
        const float tol = kPosTol + kHashTol * (L.hashScale * ch + c.frost * std::fmax(c.size, 0.004f) * 0.6f);
        const float* o = pix(img, kW, x, y);
        const float e = std::max({std::fabs(o[0] - exp[0]), std::fabs(o[1] - exp[1]), std::fabs(o[2] - exp[2]),
                                  std::fabs(o[3] - 1.0f)});
        worst = std::max(worst, e / tol);
        ++checked;
        if (e > tol && ++failed <= 5)
          report << "\n  px (" << x << "," << y << ") got " << o[0] << "," << o[1] << "," << o[2] << "," << o[3]
                 << " expected " << exp[0] << "," << exp[1] << "," << exp[2] << " tol " << tol;
      }
    EXPECT_EQ(failed, 0) << failed << " of " << checked << " pixels off; worst " << worst << " x tol"
                         << report.str();
    // Border and wrap skips must leave most of the picture checked.
    EXPECT_GT(checked, kW * kH * 7 / 10);
  }
}

INSTANTIATE_TEST_SUITE_P(AllStyles, GlassLensTest, ::testing::Range(0, 8),
                         [](const ::testing::TestParamInfo<int>& i) {
                           std::string n = kStyles[i.param];
                           std::replace(n.begin(), n.end(), ' ', '_');
                           return n;
                         });

// ---------------------------------------------------------------- hand-derived edge cases

class GlassEdgeTest : public GlassPluginTest {
 protected:
  void SetUp() override {
    GlassPluginTest::SetUp();
    if (HasFatalFailure()) return;
    makeInput(coords, kW, kH, glasstest::coordinatePicture(kW, kH));
  }
  void TearDown() override {
    host::deleteInputTexture(coords.tex);
    GlassPluginTest::TearDown();
  }
  Input coords;
};

// Read position of a picture point given in P space, as the coordinate
// picture reports it (clamped to the outer texel centres).
V2 readAt(V2 p) {
  return {std::clamp(p.x / kAspect, 0.5f / kW, 1.0f - 0.5f / kW), std::clamp(p.y, 0.5f / kH, 1.0f - 0.5f / kH)};
}

// Compares the red/green read-back with the expected read position at every
// pixel `expected` returns a value for.
template <class F>
void expectReads(const std::vector<float>& img, F expected, float tol, int minChecked) {
  int checked = 0, failed = 0;
  std::ostringstream report;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const V2 uv = pixelUV(x, y, kW, kH);
      V2 e;
      if (!expected(V2{uv.x * kAspect, uv.y}, e)) continue;
      const float* o = pix(img, kW, x, y);
      ++checked;
      if ((std::fabs(o[0] - e.x) > tol || std::fabs(o[1] - e.y) > tol) && ++failed <= 5)
        report << "\n  px (" << x << "," << y << ") read " << o[0] << "," << o[1] << " expected " << e.x << "," << e.y;
    }
  EXPECT_EQ(failed, 0) << failed << " of " << checked << " pixels" << report.str();
  EXPECT_GE(checked, minChecked);
}

// Distance of v from the nearest whole number.
float offWhole(float v) { return std::fabs(v - std::round(v)); }

TEST_F(GlassEdgeTest, NoMagnifyNoRefractPassesThePictureThrough) {
  auto inst = neutralInstance(kW, kH);
  ASSERT_TRUE(inst);
  for (int style : {0, 1, 2, 4, 6, 7})
    for (float size : {0.02f, 0.05f, 0.2f}) {
      SCOPED_TRACE(std::string(kStyles[style]) + " size " + std::to_string(size));
      setLens(*inst, style, size, 0.0f, 0.0f);
      const auto img = render(*inst, coords);
      // Same tolerance as the reference comparison: only rounding separates the read from the pixel.
      const auto unmoved = [](V2 p, V2& e) {
        e = readAt(p);
        return true;
      };
      expectReads(img, unmoved, kPosTol, kW * kH);
    }
}

TEST_F(GlassEdgeTest, PixelStyleShowsAMosaicOfCellCentres) {
  auto inst = neutralInstance(kW, kH);
  ASSERT_TRUE(inst);
  for (float size : {0.05f, 0.2f}) {
    setLens(*inst, 3, size, 0.0f, 0.0f);
    const auto img = render(*inst, coords);
    const float c = 0.45f * size;
    expectReads(
        img,
        [c](V2 p, V2& e) {
          const V2 q{p.x / c, p.y / c};
          if (offWhole(q.x) < 1e-3f || offWhole(q.y) < 1e-3f) return false;  // cell borders
          e = readAt({(std::floor(q.x) + 0.5f) * c, (std::floor(q.y) + 0.5f) * c});
          return true;
        },
        kPosTol, kW * kH * 9 / 10);
  }
}

TEST_F(GlassEdgeTest, LensDotsShowAnInvertedImageAtFourTenths) {
  auto inst = neutralInstance(kW, kH);
  ASSERT_TRUE(inst);
  const float cs = 0.2f;
  setLens(*inst, 5, cs, 0.0f, 0.0f);
  const auto img = render(*inst, coords);
  expectReads(
      img,
      [cs](V2 p, V2& e) {
        const V2 centre{(std::floor(p.x / cs) + 0.5f) * cs, (std::floor(p.y / cs) + 0.5f) * cs};
        const V2 d{p.x - centre.x, p.y - centre.y};
        const float r = std::hypot(d.x, d.y) / cs;
        if (r < 0.42f)
          e = readAt({centre.x - 0.4f * d.x, centre.y - 0.4f * d.y});  // inside: opposite side, 2.5x enlarged
        else if (r > 0.47f)
          e = readAt(p);  // between the lenses the picture is untouched
        else
          return false;  // the rim blends the two
        return true;
      },
      kPosTol, kW * kH * 8 / 10);  // the rim band 0.42..0.47 is skipped
}

TEST_F(GlassEdgeTest, FullMagnifyShowsEachCellsCentre) {
  auto inst = neutralInstance(kW, kH);
  ASSERT_TRUE(inst);
  const float cs = 0.1f;
  struct Case {
    int style;
    V2 (*centre)(V2 p, float cs);
  };
  const Case cases[] = {
      {0, [](V2 p, float c) { return V2{(std::floor(p.x / c) + 0.5f) * c, p.y}; }},  // rib centre line
      {1, [](V2 p, float c) { return V2{p.x, (std::floor(p.y / c) + 0.5f) * c}; }},
      {6,
       [](V2 p, float c) {
         // The wavy rib's centre line at this height.
         const float wave = std::sin(p.y / c * 0.35f) * c * 1.2f;
         return V2{(std::floor((p.x + wave) / c) + 0.5f) * c - wave, p.y};
       }},
      {2, [](V2 p, float c) { return V2{(std::floor(p.x / c) + 0.5f) * c, (std::floor(p.y / c) + 0.5f) * c}; }},
      {4,
       [](V2 p, float c) {
         const float r = 0.70710678f;
         const V2 q{(p.x + p.y) * r / c, (p.y - p.x) * r / c};
         const V2 m{(std::floor(q.x) + 0.5f) * c, (std::floor(q.y) + 0.5f) * c};
         return V2{(m.x - m.y) * r, (m.x + m.y) * r};
       }},
      {7,
       [](V2 p, float c) {
         // Nearest centre of the two hex lattices, by search.
         const V2 q{p.x / c, p.y / c};
         V2 best{0, 0};
         float bestD = 1e9f;
         for (int j = int(std::floor(q.y / 1.7320508f)) - 1; j <= int(std::floor(q.y / 1.7320508f)) + 2; ++j)
           for (int i = int(std::floor(q.x)) - 1; i <= int(std::floor(q.x)) + 2; ++i)
             for (const V2 k : {V2{float(i), float(j) * 1.7320508f}, V2{float(i) + 0.5f, (float(j) + 0.5f) * 1.7320508f}}) {
               const float d = std::hypot(q.x - k.x, q.y - k.y);
               if (d < bestD) bestD = d, best = k;
             }
         return V2{best.x * c, best.y * c};
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(kStyles[k.style]);
    setLens(*inst, k.style, cs, 0.0f, 1.0f);
    const auto img = render(*inst, coords);
    const glassref::Settings s{k.style, cs, 0.0f, 1.0f};
    expectReads(
        img,
        [&](V2 p, V2& e) {
          if (!glassref::awayFromBorder(s, {p.x / kAspect, p.y}, kAspect, kBorderEps)) return false;
          e = readAt(k.centre(p, cs));
          return true;
        },
        kPosTol, kW * kH * 8 / 10);
  }
}

// A picture with colour, soft alpha and a fully transparent corner.
std::vector<float> premultipliedPicture(int w, int h) {
  std::vector<float> px(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
      const float a = (x < w / 8 && y < h / 8) ? 0.0f : 0.3f + 0.7f * u;
      const float rgb[3] = {0.5f + 0.5f * std::sin(9.0f * u), v, std::fmod(7.0f * u * v, 1.0f)};
      float* p = &px[(std::size_t(y) * w + x) * 4];
      for (int i = 0; i < 3; ++i) p[i] = rgb[i] * a;
      p[3] = a;
    }
  return px;
}

TEST_F(GlassEdgeTest, MixZeroReturnsTheInput) {
  Input pic;
  const auto src = premultipliedPicture(kW, kH);
  makeInput(pic, kW, kH, src);
  auto inst = instance(kW, kH);  // glass defaults: frost, dispersion, tint and bevel all on
  ASSERT_TRUE(inst);
  frameworkNeutral(*inst);
  ASSERT_TRUE(inst->setParam("Mix", 0.0f));
  for (int style : {0, 5, 7}) {
    ASSERT_TRUE(inst->setParam("Style", float(style)));
    const auto img = render(*inst, pic);
    // Un- and re-premultiplying costs a few float ulps.
    EXPECT_TRUE(orvtest::imageNear(img, src, kW, kH, orvtest::ImageTolerance::below(1e-6f), kStyles[style]));
  }
}

TEST_F(GlassEdgeTest, SizeBelowTheFloorActsAsTheFloor) {
  auto inst = instance(kW, kH);
  ASSERT_TRUE(inst);
  frameworkNeutral(*inst);
  for (int style : {0, 3, 7}) {
    SCOPED_TRACE(kStyles[style]);
    ASSERT_TRUE(inst->setParam("Style", float(style)));
    ASSERT_TRUE(inst->setParam("Size", 0.004f));
    const auto floorImg = render(*inst, coords);
    for (float size : {0.001f, 0.0f, -0.5f}) {
      ASSERT_TRUE(inst->setParam("Size", size));
      EXPECT_EQ(render(*inst, coords), floorImg) << "size " << size;  // the same program on the same numbers
    }
    ASSERT_TRUE(inst->setParam("Size", 0.01f));
    EXPECT_NE(render(*inst, coords), floorImg);
  }
}

TEST_F(GlassEdgeTest, StyleValuesFromSixAndAHalfDrawHexAndOutOfRangeOptionsFallBackToFlutedV) {
  auto inst = instance(kW, kH);
  ASSERT_TRUE(inst);
  frameworkNeutral(*inst);
  ASSERT_TRUE(inst->setParam("Style", 7.0f));
  const auto hex = render(*inst, coords);
  ASSERT_TRUE(inst->setParam("Style", 0.0f));
  const auto flutedV = render(*inst, coords);
  ASSERT_NE(hex, flutedV);
  struct Case {
    float set, stored;
    const std::vector<float>* shows;
  };
  const Case cases[] = {{6.5f, 6.5f, &hex}, {7.6f, 7.6f, &hex}, {7.99f, 7.99f, &hex},
                        {8.0f, 0.0f, &flutedV}, {9.0f, 0.0f, &flutedV}, {100.0f, 0.0f, &flutedV}};
  for (const Case& c : cases) {
    SCOPED_TRACE("Style set to " + std::to_string(c.set));
    ASSERT_TRUE(inst->setParam("Style", c.set));
    EXPECT_EQ(inst->param("Style"), c.stored);
    EXPECT_EQ(render(*inst, coords), *c.shows);
  }
}

TEST_F(GlassEdgeTest, TransparentInputStaysTransparent) {
  Input clear;
  makeInput(clear, kW, kH, std::vector<float>(std::size_t(kW) * kH * 4, 0.0f));
  auto inst = instance(kW, kH);
  ASSERT_TRUE(inst);
  frameworkNeutral(*inst);
  ASSERT_TRUE(inst->setParam("Edges", 1.0f));  // the bevel light adds colour at every cell edge
  ASSERT_TRUE(inst->setParam("Tint", 1.0f));    // and the tint adds some everywhere
  for (int style = 0; style < 8; ++style) {
    ASSERT_TRUE(inst->setParam("Style", float(style)));
    const auto img = render(*inst, clear);
    EXPECT_TRUE(orvtest::imageNear(img, std::vector<float>(img.size(), 0.0f), kW, kH, 0.0f, kStyles[style]));
  }
}

TEST_F(GlassEdgeTest, WithoutFrostChromaOnlySeparatesTheColours) {
  // Every channel holds u: each output channel tells where its read was taken.
  std::vector<float> ramp(std::size_t(kW) * kH * 4);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      float* p = &ramp[(std::size_t(y) * kW + x) * 4];
      p[0] = p[1] = p[2] = (x + 0.5f) / kW;
      p[3] = 1.0f;
    }
  Input in;
  makeInput(in, kW, kH, ramp);
  auto inst = neutralInstance(kW, kH);
  ASSERT_TRUE(inst);
  setLens(*inst, 0, 0.1f, 1.0f, 0.35f);
  const auto plain = render(*inst, in);
  ASSERT_TRUE(inst->setParam("Chroma", 1.0f));
  const auto split = render(*inst, in);
  const float ch = 1.12f;
  int checked = 0, moved = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const float u = (x + 0.5f) / kW;
      const float* a = pix(plain, kW, x, y);
      const float* b = pix(split, kW, x, y);
      // Green takes the undispersed read.
      ASSERT_NEAR(b[1], a[1], kPosTol) << x << "," << y;
      const float du = b[1] - u;
      // Reads near the picture edge are clamped; compare only free ones.
      const float lo = 0.6f / kW, hi = 1.0f - 0.6f / kW;
      if (std::min({u + du * ch, u + du / ch, u + du}) < lo || std::max({u + du * ch, u + du / ch, u + du}) > hi)
        continue;
      ++checked;
      if (std::fabs(du) > 1e-3f) ++moved;
      // Red bends 1.12 times as far as green, blue 1/1.12 as far.
      EXPECT_NEAR(b[0] - u, du * ch, kPosTol) << x << "," << y;
      EXPECT_NEAR(b[2] - u, du / ch, kPosTol) << x << "," << y;
    }
  EXPECT_GT(checked, kW * kH * 8 / 10);
  EXPECT_GT(moved, checked / 2);
}

TEST_F(GlassEdgeTest, BevelLightShadeAndTintOnAFlatPicture) {
  // A flat picture reads the same colour wherever the lens looks, so only
  // the tint and the bevel terms shape the output.
  const float base[3] = {0.2f, 0.5f, 0.7f};
  std::vector<float> flat(std::size_t(kW) * kH * 4);
  for (std::size_t i = 0; i < flat.size(); i += 4) flat[i] = base[0], flat[i + 1] = base[1], flat[i + 2] = base[2], flat[i + 3] = 1.0f;
  Input in;
  makeInput(in, kW, kH, flat);
  auto inst = neutralInstance(kW, kH);
  ASSERT_TRUE(inst);
  const float edges = 1.0f, tint = 0.5f, size = 0.15f;
  ASSERT_TRUE(inst->setParam("Edges", edges));
  ASSERT_TRUE(inst->setParam("Tint", tint));
  for (int style = 0; style < 8; ++style) {
    SCOPED_TRACE(kStyles[style]);
    setLens(*inst, style, size, 1.0f, 0.35f);
    const auto img = render(*inst, in);
    const glassref::Settings s{style, size, 1.0f, 0.35f};
    int checked = 0, lit = 0, shaded = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const V2 uv = pixelUV(x, y, kW, kH);
        if (!glassref::awayFromBorder(s, uv, kAspect, kBorderEps)) continue;
        const glassref::Lens L = glassref::lensAt(s, uv, kAspect);
        const float tintMul[3] = {0.85f, 1.0f, 1.02f}, tintAdd[3] = {0.0f, 0.03f, 0.04f};
        const float light = L.edge * edges * 0.35f * glassref::smooth(-0.2f, 0.5f, L.bevel);
        const float shade = L.edge * edges * 0.35f * glassref::smooth(0.2f, -0.5f, L.bevel);
        lit += light > 0.01f;
        shaded += shade > 0.01f;
        const float* o = pix(img, kW, x, y);
        for (int i = 0; i < 3; ++i) {
          float c = base[i] + (base[i] * tintMul[i] + tintAdd[i] - base[i]) * tint;
          c = std::clamp((c + light) * (1.0f - shade), 0.0f, 1.0f);
          // Straight from a float formula; a few ulps of difference in the smoothstep inputs.
          ASSERT_NEAR(o[i], c, 1e-5f) << "px " << x << "," << y << " channel " << i;
        }
        ++checked;
      }
    EXPECT_GT(checked, kW * kH * 8 / 10);
    EXPECT_GT(lit, 0);
    EXPECT_GT(shaded, 0);
  }
}

// Every hex tile bends as one piece: its per-tile offset is the same at all
// of its pixels, also for tiles centred on x = 0 or y = 0, whose centre
// times 7 is a whole number.
TEST_F(GlassEdgeTest, EachHexTileShiftsAsOnePiece) {
  auto inst = neutralInstance(kW, kH);
  ASSERT_TRUE(inst);
  for (float size : {0.08f, 0.12f}) {
    setLens(*inst, 7, size, 1.0f, 0.35f);
    const auto img = render(*inst, coords);
    glassref::Settings noOffsets{7, size, 1.0f, 0.35f};
    noOffsets.cellOffsets = false;
    // Per tile and axis: lowest and highest offset seen (P units).
    std::map<std::pair<long long, long long>, std::pair<float, float>> range[2];
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const V2 uv = pixelUV(x, y, kW, kH);
        if (!glassref::awayFromBorder(noOffsets, uv, kAspect, kBorderEps)) continue;
        const glassref::Lens L = glassref::lensAt(noOffsets, uv, kAspect);
        const float seen[2] = {uv.x + L.du.x, uv.y + L.du.y};
        const float* o = pix(img, kW, x, y);
        const float off[2] = {(o[0] - seen[0]) * kAspect, o[1] - seen[1]};
        const int n[2] = {kW, kH};
        for (int a = 0; a < 2; ++a) {
          // A read clamped at the picture edge hides the offset along that axis only.
          const auto clamped = [&](float t) { return t < 1.5f / n[a] || t > 1.0f - 1.5f / n[a]; };
          if (clamped(seen[a]) || clamped(o[a])) continue;
          auto [it, fresh] = range[a].try_emplace({L.cellA, L.cellB}, std::pair{off[a], off[a]});
          if (!fresh) it->second = {std::min(it->second.first, off[a]), std::max(it->second.second, off[a])};
        }
      }
    for (int a = 0; a < 2; ++a) {
      ASSERT_GT(range[a].size(), 10u);
      for (const auto& [cell, mm] : range[a])
        // Same-tile pixels differ only by rounding (kPosTol, in P units).
        EXPECT_LT(mm.second - mm.first, kPosTol * kAspect * 2)
            << "size " << size << " axis " << a << " tile (" << cell.first << "," << cell.second << ")";
    }
  }
}

TEST_F(GlassEdgeTest, DriftMovesThePatternNotThePicture) {
  // The host clock drives `time` only when this is set before the process's first frame.
  setenv("FX_DEMO_CLOCK", "1", 1);
  constexpr int w = 96, h = 50;  // one pixel is 0.02 picture heights
  Input in;
  makeInput(in, w, h, glasstest::coordinatePicture(w, h));
  auto inst = neutralInstance(w, h);
  ASSERT_TRUE(inst);
  ASSERT_TRUE(inst->setParam("Drift", 1.0f));
  auto frameAt = [&](double t) {
    EXPECT_TRUE(inst->setTime(t));
    return render(*inst, in);
  };

  // Without bending, nothing moves at any time.
  setLens(*inst, 0, 0.1f, 0.0f, 0.0f);
  for (double t : {0.0, 2.0}) {
    const auto img = frameAt(t);
    for (int y = 0; y < h; y += 7)
      for (int x = 0; x < w; ++x) {
        const V2 uv = pixelUV(x, y, w, h);
        ASSERT_NEAR(pix(img, w, x, y)[0], std::clamp(uv.x, 0.5f / w, 1.0f - 0.5f / w), kPosTol) << "t " << t;
        ASSERT_NEAR(pix(img, w, x, y)[1], uv.y, kPosTol) << "t " << t;
      }
  }

  // With bending: 2 s at Drift 1 slide the ribs 0.06 heights = 3 pixels to
  // the left, and each pixel still looks from where it stands.
  setLens(*inst, 0, 0.1f, 1.0f, 0.35f);
  const auto t0 = frameAt(0.0);
  const auto t2 = frameAt(2.0);
  const float shiftU = 3.0f / w;
  int checked = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x + 3 < w; ++x) {
      const float a = pix(t2, w, x, y)[0], b = pix(t0, w, x + 3, y)[0];
      const auto clamped = [](float u) { return u < 1.0f / w || u > 1.0f - 1.0f / w; };
      if (clamped(a) || clamped(b)) continue;
      const glassref::Settings s{0, 0.1f, 1.0f, 0.35f, 1.0f, 2.0f};
      if (!glassref::awayFromBorder(s, pixelUV(x, y, w, h), float(w) / h, kBorderEps)) continue;
      ++checked;
      ASSERT_NEAR(a, b - shiftU, kPosTol) << x << "," << y;
      ASSERT_NEAR(pix(t2, w, x, y)[1], pixelUV(x, y, w, h).y, kPosTol);
    }
  EXPECT_GT(checked, w * h * 6 / 10);
  EXPECT_NE(t0, t2);

  // Horizontal ribs slide along themselves: no visible change.
  setLens(*inst, 1, 0.1f, 1.0f, 0.35f);
  const auto h0 = frameAt(0.0), h2 = frameAt(2.0);
  EXPECT_TRUE(orvtest::imageNear(h2, h0, w, h, orvtest::ImageTolerance::below(kPosTol), "horizontal ribs"));
}

}  // namespace
