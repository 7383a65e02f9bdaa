#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/GLTestSupport.h"
#include "support/ImageExpect.h"
#include "tools/ImageIO.h"

namespace {

constexpr int kW = 6, kH = 4;

float& at(std::vector<float>& img, int x, int y, int c) {
  return img[(std::size_t(y) * kW + std::size_t(x)) * 4 + std::size_t(c)];
}

// Removes what a deliberately failing comparison wrote, so a green run leaves
// no failure folders behind.
struct FailureDirCleanup {
  ~FailureDirCleanup() { std::filesystem::remove_all(orvtest::failureDir()); }
};

}  // namespace

TEST(ImageExpect, NamesTheWorstPixelFirst) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Change {
    int x, y, c;
    float value;
  };
  struct Case {
    const char* name;
    std::vector<Change> changes;
    orvtest::ImageTolerance tolerance;
    bool passes;
    const char* firstListed;  // the worst pixel's line begins so
    const char* count;
  } cases[] = {
      {"one channel off", {{3, 2, 1, 0.75f}}, 0.01f, false, "(3, 2) actual (0.25, 0.75, 0.5, 1)", "1 of 24"},
      {"larger of two wins", {{1, 0, 0, 0.375f}, {5, 3, 2, 0.875f}}, 0.01f, false, "(5, 3) actual (0.25, 0.5, 0.875, 1)",
       "2 of 24"},
      {"alpha counts", {{0, 3, 3, 0.5f}}, 0.01f, false, "(0, 3) actual (0.25, 0.5, 0.5, 0.5)", "1 of 24"},
      {"NaN is never near", {{2, 1, 0, nan}, {4, 1, 0, 0.875f}}, 0.01f, false, "(2, 1) actual (nan, 0.5, 0.5, 1)",
       "2 of 24"},
      // 0.01 off in red within 0.02, 0.2 off in green within 0.25.
      {"tolerance per channel", {{1, 1, 0, 0.26f}, {2, 2, 1, 0.7f}}, {0.02f, 0.25f, 0.0f, 0.0f}, true, "", ""},
      // 0.3125 off in red beyond 0.25 ranks below 0.125 off in blue beyond 0.
      {"excess over the channel's own tolerance ranks",
       {{1, 1, 0, 0.5625f}, {2, 2, 2, 0.625f}},
       {0.25f, 0.0f, 0.0f, 0.0f},
       false,
       "(2, 2) actual (0.25, 0.5, 0.625, 1)",
       "2 of 24"},
      {"within tolerance", {{3, 3, 1, 0.505f}}, 0.01f, true, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FailureDirCleanup cleanup;
    const std::vector<float> expected = orvtest::solid(kW, kH, 0.25f, 0.5f, 0.5f, 1.0f);
    std::vector<float> actual = expected;
    for (const Change& ch : c.changes) at(actual, ch.x, ch.y, ch.c) = ch.value;
    const ::testing::AssertionResult r = orvtest::imageNear(actual, expected, kW, kH, c.tolerance, "probe");
    EXPECT_EQ(bool(r), c.passes);
    if (c.passes) continue;
    const std::string msg = r.message();
    EXPECT_NE(msg.find(c.count), std::string::npos) << msg;
    const std::size_t worst = msg.find("worst:\n  ");
    ASSERT_NE(worst, std::string::npos) << msg;
    EXPECT_EQ(msg.compare(worst + 9, std::strlen(c.firstListed), c.firstListed), 0) << msg;
  }
}

TEST(ImageExpect, DifferentSizesFailWithoutReadingPastTheEnd) {
  const std::vector<float> a = orvtest::solid(kW, kH, 0, 0, 0, 1), b = orvtest::solid(kW, kH - 1, 0, 0, 0, 1);
  const ::testing::AssertionResult r = orvtest::imageNear(a, b, kW, kH, 1.0f);
  EXPECT_FALSE(r);
  EXPECT_NE(std::string(r.message()).find("sizes differ"), std::string::npos) << r.message();
}

TEST(ImageExpect, FailureWritesActualExpectedAndDifference) {
  namespace fs = std::filesystem;
  FailureDirCleanup cleanup;
  const std::vector<float> expected = orvtest::solid(kW, kH, 0.2f, 0.4f, 0.6f, 1.0f);
  std::vector<float> actual = expected;
  at(actual, 4, 1, 0) = 0.9f;
  const std::string dir = orvtest::failureDir();
  EXPECT_NE(dir.find("failures/ImageExpect.FailureWritesActualExpectedAndDifference"), std::string::npos) << dir;
  const ::testing::AssertionResult r = orvtest::imageNear(actual, expected, kW, kH, 1e-3f, "frame 3");
  ASSERT_FALSE(r);
  for (const char* kind : {"actual", "expected", "difference"}) {
    const fs::path file = fs::path(dir) / (std::string("frame_3-") + kind + ".png");
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
    EXPECT_GT(fs::file_size(file), 0u) << file;
    EXPECT_NE(std::string(r.message()).find(file.string()), std::string::npos) << r.message();
  }
  // The difference is scaled to its largest value: full red at (4, 1) only.
  imageio::Image diff;
  ASSERT_TRUE(imageio::readPNG(dir + "/frame_3-difference.png", diff));
  ASSERT_EQ(diff.width, kW);
  ASSERT_EQ(diff.height, kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const float* p = &diff.rgba[(std::size_t(y) * kW + std::size_t(x)) * 4];
      const float red = x == 4 && y == 1 ? 1.0f : 0.0f;
      EXPECT_EQ(p[0], red) << x << "," << y;
      EXPECT_EQ(p[1], 0.0f) << x << "," << y;
      EXPECT_EQ(p[2], 0.0f) << x << "," << y;
      EXPECT_EQ(p[3], 1.0f) << x << "," << y;
    }
}
