#include "ImageExpect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

#include "GLTestSupport.h"
#include "tools/ImageIO.h"

namespace orvtest {

namespace {

std::string fileSafe(std::string s) {
  for (char& c : s)
    if (c == '/' || c == '\\' || c == ' ' || c == ':') c = '_';
  return s;
}

// Float fallback where the build has no PNG writer (the Windows tests).
bool writePFM(const std::string& path, int width, int height, const std::vector<float>& rgba) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "PF\n%d %d\n-1.0\n", width, height);  // rows bottom first, little-endian
  std::vector<float> rgb(std::size_t(width) * 3);
  bool ok = true;
  for (int y = 0; y < height && ok; ++y) {
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        rgb[std::size_t(x) * 3 + std::size_t(c)] = rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4 + std::size_t(c)];
    ok = std::fwrite(rgb.data(), sizeof(float), rgb.size(), f) == rgb.size();
  }
  return std::fclose(f) == 0 && ok;
}

// The stored values as they are (fields are not pictures: no un-premultiply).
std::string writeImage(const std::string& base, int width, int height, const std::vector<float>& rgba) {
  if (imageio::writePNG(base + ".png", imageio::Image{width, height, rgba}, false)) return base + ".png";
  if (writePFM(base + ".pfm", width, height, rgba)) return base + ".pfm";
  return "(could not write " + base + ")";
}

struct Miss {
  int x, y;
  float excess;  // how far the worst channel lies beyond its tolerance
};

void printPixel(std::ostream& s, const float* p) {
  s << "(" << p[0] << ", " << p[1] << ", " << p[2] << ", " << p[3] << ")";
}

}  // namespace

std::string failureDir() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "outside-a-test";
  return artefactDir("failures/" + fileSafe(name));
}

::testing::AssertionResult imageNear(const std::vector<float>& actual, const std::vector<float>& expected, int width,
                                     int height, ImageTolerance tolerance, const std::string& label) {
  const std::string what = label.empty() ? std::string("image") : label;
  const std::size_t n = std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0)) * 4;
  if (actual.size() != n || expected.size() != n)
    return ::testing::AssertionFailure() << what << ": sizes differ: actual " << actual.size() << " floats, expected "
                                         << expected.size() << ", " << width << " x " << height << " needs " << n;
  std::vector<Miss> misses;
  std::vector<float> diff(n, 0.0f);
  float worstDiff = 0.0f;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
      float excess = -std::numeric_limits<float>::infinity();
      for (std::size_t c = 0; c < 4; ++c) {
        float d = std::fabs(actual[i + c] - expected[i + c]);
        if (std::isnan(d)) d = std::numeric_limits<float>::infinity();
        diff[i + c] = d;
        if (std::isfinite(d)) worstDiff = std::max(worstDiff, d);
        excess = std::max(excess, d - tolerance.rgba[c]);
      }
      if (excess > 0.0f) misses.push_back({x, y, excess});
    }
  if (misses.empty()) return ::testing::AssertionSuccess();

  // Worst first; equal misses in reading order so the message is stable.
  std::stable_sort(misses.begin(), misses.end(), [](const Miss& a, const Miss& b) { return a.excess > b.excess; });
  std::ostringstream s;
  s << what << ": " << misses.size() << " of " << width * height << " pixels beyond tolerance (" << tolerance.rgba[0]
    << ", " << tolerance.rgba[1] << ", " << tolerance.rgba[2] << ", " << tolerance.rgba[3] << "); worst:";
  s.precision(9);  // values in full: tolerances go down to float ulps
  for (std::size_t k = 0; k < misses.size() && k < std::size_t(kWorstPixelsListed); ++k) {
    const std::size_t i = (std::size_t(misses[k].y) * std::size_t(width) + std::size_t(misses[k].x)) * 4;
    s << "\n  (" << misses[k].x << ", " << misses[k].y << ") actual ";
    printPixel(s, &actual[i]);
    s << " expected ";
    printPixel(s, &expected[i]);
    s << " difference ";
    printPixel(s, &diff[i]);
  }

  // The difference image is scaled so the largest finite difference is white;
  // an alpha difference shows in all three channels, NaN and infinity as magenta.
  std::vector<float> shown(n, 0.0f);
  const float scale = worstDiff > 0.0f ? 1.0f / worstDiff : 0.0f;
  for (std::size_t i = 0; i < n; i += 4) {
    const bool finite = std::isfinite(diff[i]) && std::isfinite(diff[i + 1]) && std::isfinite(diff[i + 2]) &&
                        std::isfinite(diff[i + 3]);
    for (std::size_t c = 0; c < 3; ++c)
      shown[i + c] = finite ? std::max(diff[i + c], diff[i + 3]) * scale : (c == 1 ? 0.0f : 1.0f);
    shown[i + 3] = 1.0f;
  }
  const std::string base = failureDir() + "/" + (label.empty() ? std::string() : fileSafe(label) + "-");
  s << "\n  written: " << writeImage(base + "actual", width, height, actual) << ", "
    << writeImage(base + "expected", width, height, expected) << ", "
    << writeImage(base + "difference", width, height, shown) << " (difference x " << scale
    << ")";
  return ::testing::AssertionFailure() << s.str();
}

}  // namespace orvtest
