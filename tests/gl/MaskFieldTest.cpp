// Mask field passes on real GL: mask (2 x 2 supersampled coverage and luma), the
// separable blur, and the mask history's temporal smoothing.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FieldPassUtil.h"
#include "GLTestSupport.h"
#include "orv_shaders.h"

namespace {

using orvtest::fields::Image;
using orvtest::fields::Lcg;
using orvtest::fields::lumaRef;
using orvtest::fields::Rgba;
using orvtest::fields::runPass;
using orvtest::fields::smoothstepRef;
using orvtest::fields::Textures;

constexpr int kFieldW = 32;
constexpr int kFieldH = 16;
// Two input texels per field texel and axis, so each of the four supersamples hits
// one input texel centre and the CPU reference needs no filtering.
constexpr int kPicW = 2 * kFieldW;
constexpr int kPicH = 2 * kFieldH;
// The input texture is allocated larger than the picture; the padding holds a loud
// value that must never reach the field.
constexpr int kTexW = kPicW + 8;
constexpr int kTexH = kPicH + 6;
const Rgba kPadding{5.0f, 0.0f, 5.0f, 1.0f};

class MaskFieldTest : public orvtest::GLTest {
 protected:
  // Runs the mask pass on a picture-sized input placed in the lower left of a padded texture.
  Image maskPass(Textures& tex, const Image& picture, float mode, float lumaKey) {
    Image padded(kTexW, kTexH, kPadding);
    for (int y = 0; y < kPicH; ++y)
      for (int x = 0; x < kPicW; ++x) padded.set(x, y, picture.get(x, y));
    orvtest::PassRunner pass(orv::shaders::mask_frag);
    EXPECT_TRUE(pass.ok()) << pass.log();
    pass.texture("inputTexture", 0, tex.upload(padded))
        .set("maxUV", float(kPicW) / kTexW, float(kPicH) / kTexH)
        .set("fieldTexel", 1.0f / kFieldW, 1.0f / kFieldH)
        .set("maskMode", mode)
        .set("lumaKey", lumaKey);
    return runPass(pass, kFieldW, kFieldH);
  }

  Image blurPass(Textures& tex, const Image& src, int passIndex) {
    orvtest::PassRunner pass(orv::shaders::blur_frag);
    EXPECT_TRUE(pass.ok()) << pass.log();
    // The taps the pass before writes: the mask twice for pass 0, the two blurs for pass 1.
    Image taps(src.w, src.h);
    for (int y = 0; y < src.h; ++y)
      for (int x = 0; x < src.w; ++x) {
        const Rgba s = src.get(x, y);
        taps.set(x, y, passIndex == 0 ? Rgba{s.r, s.r, 0.0f, 0.0f} : Rgba{s.g, s.b, 0.0f, 0.0f});
      }
    pass.texture("src", 0, tex.upload(src)).texture("taps", 1, tex.upload(taps));
    if (passIndex == 0)
      pass.set("dir", 1.0f / src.w, 0.0f);
    else
      pass.set("dir", 0.0f, 1.0f / src.h);
    return runPass(pass, src.w, src.h);
  }

  // Mask, then the horizontal and vertical blur: the field before the history pass.
  Image blurredField(Textures& tex, const Image& picture, float mode, float lumaKey) {
    return blurPass(tex, blurPass(tex, maskPass(tex, picture, mode, lumaKey), 0), 1);
  }
};

// Random premultiplied picture; alpha includes fully and nearly transparent texels.
Image randomPicture(uint32_t seed, bool opaque) {
  Lcg rng(seed);
  const float alphas[] = {0.0f, 5e-5f, 0.3f, 0.75f, 1.0f};
  Image img(kPicW, kPicH);
  for (int y = 0; y < kPicH; ++y)
    for (int x = 0; x < kPicW; ++x) {
      const float a = opaque ? 1.0f : alphas[int(rng.next() * 5.0f)];
      img.set(x, y, {rng.next() * a, rng.next() * a, rng.next() * a, a});
    }
  return img;
}

// Premultiplied luma of one input texel as the mask pass defines it.
float premultipliedLuma(Rgba c) {
  if (c.a <= 1e-4f) return 0.0f;
  return lumaRef(c.r / c.a, c.g / c.a, c.b / c.a) * c.a;
}

TEST_F(MaskFieldTest, FullFrameIsOneEverywhereWithLumaInAlpha) {
  Textures tex;
  const Image picture = randomPicture(7, false);
  const Image field = blurredField(tex, picture, 2.0f, 0.12f);
  const std::vector<float> expected = orvtest::imageOf(kFieldW, kFieldH, [&](int x, int y, float* e) {
    float luma = 0.0f;
    for (int k = 0; k < 4; ++k) luma += premultipliedLuma(picture.get(2 * x + (k & 1), 2 * y + k / 2));
    e[0] = e[1] = e[2] = 1.0f;
    e[3] = luma * 0.25f;
  });
  // Normalised blur weights of ones, and exact texel-centre taps: float rounding only.
  // The luma passes through both blurs unchanged; float rounding of the divide only.
  EXPECT_TRUE(orvtest::imageNear(field.px, expected, kFieldW, kFieldH, 1e-5f));
}

TEST_F(MaskFieldTest, AlphaModeOnOpaqueInputEqualsFullFrame) {
  Textures tex;
  const Image picture = randomPicture(11, true);
  const Image alphaField = blurredField(tex, picture, 0.0f, 0.12f);
  const Image fullField = blurredField(tex, picture, 2.0f, 0.12f);
  // Same arithmetic on the same values: identical up to float rounding.
  EXPECT_TRUE(orvtest::imageNear(alphaField.px, fullField.px, alphaField.w, alphaField.h, 1e-6f));
}

struct MaskCase {
  const char* name;
  float mode;
  float lumaKey;
  Rgba input;  // premultiplied, the same in every input texel
  float mask;
};

TEST_F(MaskFieldTest, MaskValuePerMode) {
  // Straight grey g has luma g, so the key edges are lumaKey +- 0.04 in grey.
  const MaskCase cases[] = {
      {"alpha mode takes the alpha", 0.0f, 0.12f, {0.2f, 0.1f, 0.05f, 0.4f}, 0.4f},
      {"unknown code acts as alpha", 3.0f, 0.12f, {0.2f, 0.1f, 0.05f, 0.4f}, 0.4f},
      {"code rounds to nearest (1.6 is full frame)", 1.6f, 0.12f, {0.0f, 0.0f, 0.0f, 0.0f}, 1.0f},
      {"full frame on a transparent picture", 2.0f, 0.12f, {0.0f, 0.0f, 0.0f, 0.0f}, 1.0f},
      {"luma key well below", 1.0f, 0.3f, {0.2f, 0.2f, 0.2f, 1.0f}, 0.0f},
      {"luma key at lower edge", 1.0f, 0.3f, {0.26f, 0.26f, 0.26f, 1.0f}, 0.0f},
      {"luma key at the key", 1.0f, 0.3f, {0.3f, 0.3f, 0.3f, 1.0f}, 0.5f},
      {"luma key at upper edge", 1.0f, 0.3f, {0.34f, 0.34f, 0.34f, 1.0f}, 1.0f},
      {"luma key well above", 1.0f, 0.3f, {0.8f, 0.8f, 0.8f, 1.0f}, 1.0f},
      // Straight luma 0.5 keys in although the premultiplied luma is only 0.15.
      {"luma key uses straight colour", 1.0f, 0.3f, {0.15f, 0.15f, 0.15f, 0.3f}, 1.0f},
      // With a key of 0.02 black would give 0.42, so only the alpha rule makes these 0.
      {"luma key transparent white", 1.0f, 0.02f, {1.0f, 1.0f, 1.0f, 0.0f}, 0.0f},
      {"luma key nearly transparent", 1.0f, 0.02f, {5e-5f, 5e-5f, 5e-5f, 5e-5f}, 0.0f},
  };
  Textures tex;
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Image field = maskPass(tex, Image(kPicW, kPicH, c.input), c.mode, c.lumaKey);
    const float luma = premultipliedLuma(c.input);
    // Key edges fall on float-rounded greys (0.26, 0.34): a hair of smoothstep at most.
    // The straight colour divides by alpha, which llvmpipe may do by reciprocal: a few ulps.
    ASSERT_TRUE(orvtest::imageNear(field.px, orvtest::solid(kFieldW, kFieldH, c.mask, 0.0f, 0.0f, luma), kFieldW,
                                   kFieldH, {1e-4f, 0.0f, 0.0f, 1e-5f}, c.name));
  }
}

TEST_F(MaskFieldTest, PartlyCoveredTexelGivesItsCoverage) {
  // Opaque input texels x <= 10 and y <= 6: field column 5 and row 3 are cut in half.
  Image picture(kPicW, kPicH);
  for (int y = 0; y <= 6; ++y)
    for (int x = 0; x <= 10; ++x) picture.set(x, y, {1.0f, 1.0f, 1.0f, 1.0f});
  Textures tex;
  const Image field = maskPass(tex, picture, 0.0f, 0.12f);
  struct Probe {
    int x, y;
    float r;
  };
  const Probe probes[] = {{4, 2, 1.0f}, {5, 2, 0.5f}, {6, 2, 0.0f}, {4, 3, 0.5f},
                          {5, 3, 0.25f}, {4, 4, 0.0f}, {20, 10, 0.0f}};
  for (const Probe& p : probes) {
    // Exact texel-centre samples of 0 and 1: the mean is exact.
    EXPECT_FLOAT_EQ(field.at(p.x, p.y, 0), p.r) << p.x << "," << p.y;
    EXPECT_FLOAT_EQ(field.at(p.x, p.y, 3), p.r) << p.x << "," << p.y;  // white, so luma = coverage
  }
}

// Separable Gaussian of one channel along one axis, taps clamped to the edge texel.
float blurRef(const Image& img, int x, int y, int channel, bool vertical, int radius, int stride, float twoSigma2) {
  double sum = 0.0, wsum = 0.0;
  for (int i = -radius; i <= radius; ++i) {
    const double w = std::exp(-double(i * i) / twoSigma2);
    const int d = i * stride;
    sum += w * img.clamped(vertical ? x : x + d, vertical ? y + d : y, channel);
    wsum += w;
  }
  return float(sum / wsum);
}

TEST_F(MaskFieldTest, BlurMatchesGaussianReference) {
  // Field-like size with an aspect, so both axes and both borders are exercised.
  Image a(48, 20);
  Lcg rng(3);
  for (float& v : a.px) v = rng.next();
  Textures tex;
  const Image h = blurPass(tex, a, 0);
  const Image v = blurPass(tex, h, 1);
  double maxErr = 0.0;
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x) {
      // Horizontal pass: r into the small (9 taps, sigma 2) and large (15 taps, stride 3,
      // sigma 4 taps) kernels; r and a pass through.
      const float expectH[4] = {a.at(x, y, 0), blurRef(a, x, y, 0, false, 4, 1, 8.0f),
                                blurRef(a, x, y, 0, false, 7, 3, 32.0f), a.at(x, y, 3)};
      // Vertical pass: g and b of the horizontal result blurred along y.
      const float expectV[4] = {h.at(x, y, 0), blurRef(h, x, y, 1, true, 4, 1, 8.0f),
                                blurRef(h, x, y, 2, true, 7, 3, 32.0f), h.at(x, y, 3)};
      for (int c = 0; c < 4; ++c) {
        maxErr = std::max(maxErr, double(std::abs(h.at(x, y, c) - expectH[c])));
        maxErr = std::max(maxErr, double(std::abs(v.at(x, y, c) - expectV[c])));
      }
    }
  // Taps land on texel centres; what remains is float rounding of the weighted sums.
  EXPECT_LE(maxErr, 1e-5);
}

struct HistoryCase {
  const char* name;
  float amin;
  float warm;
  Rgba cur;
  Rgba prev;
  Rgba expected;
};

// amin as the pipeline derives it from Edge_Smooth and the frame rate.
float aminFor(float edgeSmooth, float fps) {
  return edgeSmooth <= 0.001f ? 1.0f : 1.0f - float(std::pow(0.9 * edgeSmooth, 60.0 / fps));
}

// The mask and motion passes read the host's 8-bit input between its texels
// (here 53 x 31 texels under 32 x 16 field texels, with padding beyond the
// picture). A filtered read weighs with the driver's fixed-point fraction and
// may return 8 bits (llvmpipe: off by up to about 2e-3 here); the passes'
// own float weights must match a double-precision bilinear reference of the
// same 8-bit texels on any driver. Tolerance 1e-5: float rounding of the
// texel position (about 4e-6 of a weight at these sizes) over a texel step
// of at most 1.
TEST_F(MaskFieldTest, InputReadsMatchAFloatBilinearReference) {
  constexpr int picW = 53, picH = 31, texW = 60, texH = 36;
  struct Case {
    const char* name;
    const char* program;
    int channel;  // the field channel holding the mean luma
    bool premultiplied;  // mask: luma times alpha of the straight colour
  };
  const Case cases[] = {
      {"mask luma", orv::shaders::mask_frag, 3, true},
      {"motion luma", orv::shaders::motion_frag, 2, false},
  };
  // Random bytes, alpha never 0 so every texel's straight colour counts.
  Lcg rng(23);
  std::vector<float> bytes(std::size_t(texW) * texH * 4);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = std::floor(rng.next() * 256.0f) / 255.0f;
  for (std::size_t i = 3; i < bytes.size(); i += 4) bytes[i] = std::max(bytes[i], 40.0f / 255.0f);
  const GLuint input = orvtest::makeTexture(texW, texH, bytes, GL_RGBA8, GL_LINEAR);
  const GLuint zero = orvtest::makeTexture(kFieldW, kFieldH, std::vector<float>(kFieldW * kFieldH * 4, 0.0f));
  auto texel = [&](int x, int y, int c) {
    return double(bytes[(std::size_t(std::clamp(y, 0, texH - 1)) * texW + std::size_t(std::clamp(x, 0, texW - 1))) * 4 + c]);
  };
  const float maxU = float(picW) / texW, maxV = float(picH) / texH;
  const float hx = 0.5f / texW, hy = 0.5f / texH;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orvtest::PassRunner pass(c.program);
    ASSERT_TRUE(pass.ok()) << pass.log();
    pass.texture("inputTexture", 0, input)
        .texture("prevTex", 1, zero)
        .set("maxUV", maxU, maxV)
        .set("fieldTexel", 1.0f / kFieldW, 1.0f / kFieldH)
        .set("maskMode", 0.0f)
        .set("lumaKey", 0.5f)
        .set("sens", 0.5f)
        .set("decay", 0.0f)
        .set("warm", 1.0f);
    const Image out = runPass(pass, kFieldW, kFieldH);
    double worst = 0.0;
    for (int y = 0; y < kFieldH; ++y)
      for (int x = 0; x < kFieldW; ++x) {
        double mean = 0.0;
        for (int k = 0; k < 4; ++k) {
          // The sample position as the passes work it out, in float.
          const float u = (float(x) + 0.5f) / kFieldW + ((k & 1) ? 0.25f : -0.25f) / kFieldW;
          const float v = (float(y) + 0.5f) / kFieldH + (k >= 2 ? 0.25f : -0.25f) / kFieldH;
          const float pu = std::max(std::min(std::clamp(u, 0.0f, 1.0f) * maxU, maxU - hx), hx);
          const float pv = std::max(std::min(std::clamp(v, 0.0f, 1.0f) * maxV, maxV - hy), hy);
          const double qx = double(pu) * texW - 0.5, qy = double(pv) * texH - 0.5;
          const int x0 = int(std::floor(qx)), y0 = int(std::floor(qy));
          const double fx = qx - x0, fy = qy - y0;
          double rgba[4];
          for (int ch = 0; ch < 4; ++ch) {
            const double lo = texel(x0, y0, ch) + (texel(x0 + 1, y0, ch) - texel(x0, y0, ch)) * fx;
            const double hi = texel(x0, y0 + 1, ch) + (texel(x0 + 1, y0 + 1, ch) - texel(x0, y0 + 1, ch)) * fx;
            rgba[ch] = lo + (hi - lo) * fy;
          }
          const double s = c.premultiplied ? 1.0 / rgba[3] : 1.0;
          const double luma = 0.299 * rgba[0] * s + 0.587 * rgba[1] * s + 0.114 * rgba[2] * s;
          mean += 0.25 * (c.premultiplied ? luma * rgba[3] : luma);
        }
        worst = std::max(worst, std::fabs(double(out.at(x, y, c.channel)) - mean));
      }
    EXPECT_LT(worst, 1e-5) << "largest difference from the reference";
  }
  orvtest::deleteTexture(input);
  orvtest::deleteTexture(zero);
}

TEST_F(MaskFieldTest, HistoryBlendsSmallStepsAndTakesJumps) {
  const float at60 = aminFor(0.8f, 60.0f);  // 1 - 0.72 = 0.28
  const float at30 = aminFor(0.8f, 30.0f);  // 1 - 0.72^2 = 0.4816
  ASSERT_NEAR(at60, 0.28f, 1e-6f);
  ASSERT_NEAR(at30, 0.4816f, 1e-6f);
  const Rgba prev{0.5f, 0.5f, 0.5f, 0.5f};
  const HistoryCase cases[] = {
      {"edge smooth off copies current", aminFor(0.0f, 60.0f), 1.0f, {0.55f, 0.1f, 0.9f, 0.47f}, prev,
       {0.55f, 0.1f, 0.9f, 0.47f}},
      // Steps below 0.06 move by amin: 0.05 * 0.28 = 0.014.
      {"small step at 60 fps closes 28 %", at60, 1.0f, {0.55f, 0.45f, 0.53f, 0.5f}, prev,
       {0.514f, 0.486f, 0.5084f, 0.5f}},
      // 0.05 * 0.4816 = 0.02408.
      {"small step at 30 fps closes about 48 %", at30, 1.0f, {0.55f, 0.45f, 0.53f, 0.5f}, prev,
       {0.52408f, 0.47592f, 0.514448f, 0.5f}},
      // Steps of 0.35 or more show in full, each channel on its own, whatever amin is.
      {"jumps show at once", at60, 1.0f, {0.85f, 0.1f, 0.15f, 0.55f}, prev, {0.85f, 0.1f, 0.15f, 0.514f}},
      {"jumps show at once with amin 0", 0.0f, 1.0f, {0.85f, 0.1f, 0.15f, 0.55f}, prev, {0.85f, 0.1f, 0.15f, 0.5f}},
      // Step 0.205, mid-band: smoothstep(0.06, 0.35, 0.205) = 0.5, weight 0.78 -> 0.5 + 0.1599.
      {"mid-size step", at60, 1.0f, {0.705f, 0.5f, 0.5f, 0.5f}, prev, {0.6599f, 0.5f, 0.5f, 0.5f}},
      {"cold history equals current", at60, 0.0f, {0.55f, 0.45f, 0.53f, 0.2f}, prev,
       {0.55f, 0.45f, 0.53f, 0.2f}},
  };
  Textures tex;
  for (const HistoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Hand-computed decimals of float inputs: float rounding only.
    orvtest::fields::expectHistoryTexel(tex, orv::shaders::mask_history_frag, "curTex", c.cur, c.prev, c.amin, c.warm, 3,
                                        5, c.expected, 2e-6f);
  }
}

}  // namespace
