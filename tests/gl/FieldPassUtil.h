// Helpers for the analysis-pass GL tests: an RGBA float image with CPU sampling that
// mirrors the field textures (GL_LINEAR, clamp to edge), and chaining of passes by
// uploading one pass's floats as the next pass's input.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "GLTestSupport.h"

namespace orvtest::fields {

struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;
};

struct Image {
  int w = 0;
  int h = 0;
  std::vector<float> px;  // 4 floats per texel, row 0 = bottom

  Image() = default;
  Image(int width, int height, Rgba fill = {}) : w(width), h(height), px(size_t(width) * height * 4) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) set(x, y, fill);
  }
  static Image fromFloats(int width, int height, std::vector<float> data) {
    Image img;
    img.w = width;
    img.h = height;
    img.px = std::move(data);
    return img;
  }

  float& at(int x, int y, int c) { return px[(size_t(y) * w + x) * 4 + c]; }
  float at(int x, int y, int c) const { return px[(size_t(y) * w + x) * 4 + c]; }
  void set(int x, int y, Rgba v) {
    at(x, y, 0) = v.r;
    at(x, y, 1) = v.g;
    at(x, y, 2) = v.b;
    at(x, y, 3) = v.a;
  }
  Rgba get(int x, int y) const { return {at(x, y, 0), at(x, y, 1), at(x, y, 2), at(x, y, 3)}; }

  // Texel at clamped integer coordinates (clamp-to-edge addressing).
  float clamped(int x, int y, int c) const {
    return at(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1), c);
  }

  // GL_LINEAR sample at texture coordinate (u, v) with clamp to edge.
  float sample(float u, float v, int c) const {
    const double fx = double(u) * w - 0.5;
    const double fy = double(v) * h - 0.5;
    const int x0 = int(std::floor(fx));
    const int y0 = int(std::floor(fy));
    const double tx = fx - x0;
    const double ty = fy - y0;
    const double top = (1 - tx) * clamped(x0, y0 + 1, c) + tx * clamped(x0 + 1, y0 + 1, c);
    const double bottom = (1 - tx) * clamped(x0, y0, c) + tx * clamped(x0 + 1, y0, c);
    return float((1 - ty) * bottom + ty * top);
  }
};

// Uploads images as RGBA32F, linearly filtered, edge-clamped textures. Keep it a local of
// the test body so the textures go before the fixture's context does.
class Textures {
 public:
  Textures() = default;
  Textures(const Textures&) = delete;
  Textures& operator=(const Textures&) = delete;
  ~Textures() {
    for (GLuint t : names_) deleteTexture(t);
  }
  GLuint upload(const Image& img) {
    GLuint t = makeTexture(img.w, img.h, img.px, GL_RGBA32F, GL_LINEAR);
    names_.push_back(t);
    return t;
  }
  // Overwrites a texture made by upload() with an image of the same size.
  void replace(GLuint t, const Image& img) {
    glBindTexture(GL_TEXTURE_2D, t);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, img.w, img.h, GL_RGBA, GL_FLOAT, img.px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
  }

 private:
  std::vector<GLuint> names_;
};

inline Image runPass(PassRunner& pass, int w, int h) { return Image::fromFloats(w, h, pass.run(w, h)); }

// One history pass (`currentSampler` and prevTex blended by amin and warm)
// over uniform 8 x 8 inputs; its texel (x, y) against `expected`, each channel
// within `tol`.
inline void expectHistoryTexel(Textures& tex, const std::string& fragment, const char* currentSampler, Rgba cur,
                               Rgba prev, float amin, float warm, int x, int y, Rgba expected, float tol) {
  PassRunner pass(fragment);
  ASSERT_TRUE(pass.ok()) << pass.log();
  pass.texture(currentSampler, 0, tex.upload(Image(8, 8, cur)))
      .texture("prevTex", 1, tex.upload(Image(8, 8, prev)))
      .set("amin", amin)
      .set("warm", warm);
  const Image out = runPass(pass, 8, 8);
  const float e[4] = {expected.r, expected.g, expected.b, expected.a};
  for (int ch = 0; ch < 4; ++ch) EXPECT_NEAR(out.at(x, y, ch), e[ch], tol) << "channel " << ch;
}

inline float smoothstepRef(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

inline float lumaRef(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

// Deterministic pseudo-random values in [0, 1) so failures reproduce.
class Lcg {
 public:
  explicit Lcg(uint32_t seed) : s_(seed) {}
  float next() {
    s_ = s_ * 1664525u + 1013904223u;
    return float(s_ >> 8) / float(1u << 24);
  }

 private:
  uint32_t s_;
};

}  // namespace orvtest::fields
