// Renders each glass style at default settings on a made-up test picture and
// leaves the results as PNGs in the build folder (artefacts/glass/) for people
// to look at. Only sanity is asserted; the look is judged by eye.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "GlassFixture.h"

namespace {

using glasstest::GlassPluginTest;
using glasstest::Input;
using glasstest::kStyles;

// Colour gradients, shapes and rows of word-like bars, all opaque.
std::vector<float> testPicture(int w, int h) {
  std::vector<float> px(std::size_t(w) * h * 4);
  const float aspect = float(w) / float(h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
      const float X = u * aspect;  // picture-height units, so circles stay round
      // Background: hue sweep across, darker towards the bottom.
      float c[3];
      for (int i = 0; i < 3; ++i) c[i] = (0.5f + 0.5f * std::cos(6.2831853f * (u + i / 3.0f))) * (0.35f + 0.65f * v);
      auto paint = [&](float r, float g, float b) { c[0] = r, c[1] = g, c[2] = b; };
      // Shapes: a disc, a ring, a square and a triangle.
      if (std::hypot(X - 0.35f, v - 0.62f) < 0.2f) paint(0.95f, 0.85f, 0.1f);
      if (std::fabs(std::hypot(X - 1.3f, v - 0.6f) - 0.18f) < 0.035f) paint(0.1f, 0.3f, 0.95f);
      if (std::fabs(X - 0.95f) < 0.13f && std::fabs(v - 0.3f) < 0.13f) paint(0.9f, 0.15f, 0.2f);
      if (v > 0.08f && v < 0.4f && std::fabs(X - 1.45f) < (0.4f - v) * 0.5f) paint(0.1f, 0.75f, 0.3f);
      // Checkerboard patch.
      if (X > 0.05f && X < 0.3f && v > 0.05f && v < 0.3f)
        paint(((int(X * 40) + int(v * 40)) & 1) ? 1.0f : 0.05f, ((int(X * 40) + int(v * 40)) & 1) ? 1.0f : 0.05f,
              ((int(X * 40) + int(v * 40)) & 1) ? 1.0f : 0.05f);
      // Text-like lines: rows of bars of varying length with gaps between words.
      if (v > 0.86f && v < 0.97f && X > 0.05f && X < aspect - 0.05f) {
        const int row = int((v - 0.86f) / 0.055f);
        const float rowV = std::fmod(v - 0.86f, 0.055f);
        const int glyph = int(X * 60.0f);
        const bool gap = ((glyph * 7 + row * 3) % 11) < 2;
        const bool stroke = std::fmod(X * 60.0f, 1.0f) < 0.55f && rowV > 0.012f && rowV < 0.045f;
        if (stroke && !gap) paint(0.02f, 0.02f, 0.02f);
      }
      float* p = &px[(std::size_t(y) * w + x) * 4];
      p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 1.0f;
    }
  return px;
}

class GlassGalleryTest : public GlassPluginTest {};

TEST_F(GlassGalleryTest, WritesEveryStyleAtDefaultSettings) {
  // Larger than the other GL tests so the default 0.05-high cells span several pixels.
  constexpr int w = 256, h = 144;
  const auto src = testPicture(w, h);
  Input in;
  makeInput(in, w, h, src);
  const std::string dir = orvtest::artefactDir("glass");
  ASSERT_TRUE(orvtest::writePNG(dir + "/input.png", w, h, src));

  auto inst = instance(w, h);
  ASSERT_TRUE(inst);
  for (int style = 0; style < 8; ++style) {
    SCOPED_TRACE(kStyles[style]);
    ASSERT_TRUE(inst->setParam("Style", float(style)));
    const auto img = render(*inst, in);
    ASSERT_EQ(img.size(), src.size());

    bool finite = true;
    float alphaOff = 0.0f, change = 0.0f;
    for (std::size_t i = 0; i < img.size(); i += 4) {
      for (int k = 0; k < 4; ++k) finite &= std::isfinite(img[i + k]);
      alphaOff = std::max(alphaOff, std::fabs(img[i + 3] - 1.0f));
      for (int k = 0; k < 3; ++k) change += std::fabs(img[i + k] - src[i + k]);
    }
    EXPECT_TRUE(finite);
    EXPECT_LT(alphaOff, 1e-5f);          // an opaque picture stays opaque
    EXPECT_GT(change / (w * h * 3), 0.01f);  // and the glass visibly changed it

    std::string name = kStyles[style];
    std::replace(name.begin(), name.end(), ' ', '_');
    const std::string path = dir + "/" + name + ".png";
    ASSERT_TRUE(orvtest::writePNG(path, w, h, img));
    EXPECT_GT(std::filesystem::file_size(path), 0u);
  }
}

}  // namespace
