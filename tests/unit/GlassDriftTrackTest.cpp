// The glass's drift as a show plays it: each frame moves it on by Drift x
// 0.03 x the clock's step from where it was; a jump of the clock starts it
// afresh where a steady Drift would have it; while Drift holds, the offset is
// the stateless formula's to the bit.
#include <cmath>

#include <gtest/gtest.h>

#include "effects/glass/GlassDrift.h"

namespace {

constexpr float kBlocks = 2.0f, kSize = 0.05f;
constexpr double kFrame = 1.0 / 30.0;

// `unwrapped` picture heights as the shader gets them.
float offsetOf(double unwrapped) { return orv::glassDrift(unwrapped / 0.03, kBlocks, kSize, 1.0f).offset; }

TEST(GlassDriftTrack, MovesOnFromWhereItIsAndStartsAfreshOnAJump) {
  struct Step {
    const char* what;
    double seconds;
    float drift;
    double expected;  // unwrapped picture heights, worked out by hand from the row before
  };
  const double t = 3600.0;
  const double a = t * 0.5 * 0.03;                // first frame: where a steady Drift has it
  const double b = a + kFrame * 0.5 * 0.03;       // held
  const double c = b + kFrame * 0.51 * 0.03;      // turned: the step at the new speed only
  const double d = c + 0.9 * 0.51 * 0.03;         // a slow frame, not a jump
  const double e = (t + 5.0) * 0.2 * 0.03;        // 2 s ahead: a jump
  const double f = e + kFrame * 0.2 * 0.03;       // and on from there
  const double g = 100.0 * 0.2 * 0.03;            // back: a restart
  const Step steps[] = {
      {"first frame", t, 0.5f, a},
      {"held", t + kFrame, 0.5f, b},
      {"turned to 0.51", t + 2 * kFrame, 0.51f, c},
      {"clock stands still, knob turned", t + 2 * kFrame, 1.0f, c},
      {"a slow frame of 0.9 s", t + 2 * kFrame + 0.9, 0.51f, d},
      {"2 s ahead", t + 5.0, 0.2f, e},
      {"on from there", t + 5.0 + kFrame, 0.2f, f},
      {"back to 100 s", 100.0, 0.2f, g},
  };
  orv::GlassDriftTrack track;
  for (const Step& s : steps) {
    const orv::GlassDrift got = track.next(s.seconds, kBlocks, kSize, s.drift);
    // Sums in a different order than the hand's: a few ulps of a float near 10.
    EXPECT_NEAR(got.offset, offsetOf(s.expected), 4e-6f) << s.what;
  }
}

TEST(GlassDriftTrack, WhileDriftHoldsItIsTheFormulaToTheBit) {
  for (const double start : {0.0, 3600.0, 604800.0}) {
    orv::GlassDriftTrack track;
    for (int k = 0; k < 600; ++k) {
      const double s = start + k * kFrame;
      EXPECT_EQ(track.next(s, kBlocks, kSize, 0.7f).offset, orv::glassDrift(s, kBlocks, kSize, 0.7f).offset) << s;
    }
  }
}

TEST(GlassDriftTrack, ADriftThatIsNotANumberLeavesNoTrace) {
  orv::GlassDriftTrack track;
  track.next(50.0, kBlocks, kSize, 0.5f);
  EXPECT_EQ(track.next(50.0 + kFrame, kBlocks, kSize, std::nanf("")).offset, 0.0f);
  // Back to a number: on from a fresh phase, no NaN carried.
  const float after = track.next(50.0 + 2 * kFrame, kBlocks, kSize, 0.5f).offset;
  EXPECT_EQ(after, orv::glassDrift(50.0 + 2 * kFrame, kBlocks, kSize, 0.5f).offset);
}

}  // namespace
