// One comparison for GL test pictures: an RGBA float image (row 0 = bottom,
// 4 floats per pixel) against an independent expectation within a per-channel
// tolerance. On failure the message lists the worst pixels and the actual,
// expected and difference images are written under
// <build>/artefacts/failures/<suite>.<test>/ so a failure can be looked at.
#pragma once
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvtest {

// Largest allowed |actual - expected| per channel (r, g, b, a).
struct ImageTolerance {
  float rgba[4];
  ImageTolerance(float all) : rgba{all, all, all, all} {}  // implicit: one figure for every channel reads best
  ImageTolerance(float r, float g, float b, float a) : rgba{r, g, b, a} {}
  // For "strictly below `limit`" in every channel.
  static ImageTolerance below(float limit) { return ImageTolerance(std::nextafter(limit, 0.0f)); }
};

// How many of the worst pixels a failure lists.
constexpr int kWorstPixelsListed = 5;

// Passes when both images are width x height and every channel is within its
// tolerance (NaN never is). `label` names the comparison when a test makes
// several: it prefixes the written files and the message.
::testing::AssertionResult imageNear(const std::vector<float>& actual, const std::vector<float>& expected, int width,
                                     int height, ImageTolerance tolerance, const std::string& label = {});

// The folder a failing comparison of the running test writes to (created).
std::string failureDir();

// An image built pixel by pixel: f(x, y, rgba) fills the 4 floats of (x, y).
template <class F>
std::vector<float> imageOf(int width, int height, F f) {
  std::vector<float> img(std::size_t(width) * std::size_t(height) * 4, 0.0f);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) f(x, y, &img[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4]);
  return img;
}

}  // namespace orvtest
