// Every hour like the first: the values the shaders get from the plugin's
// clocks and counters (`time` and `deltaTime`, the drift, the debris seed,
// flicker and twinkle) at minute 1, hour 1, hour 6, day 1 and week 1 of host
// time and of the plugin's own clocks, measured against minute 1. Prints the
// long-show table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <vector>

#include "clock/Clock.h"
#include "clock/ShowPhases.h"
#include "effects/glass/GlassDrift.h"

namespace {

constexpr double kFrame = 1.0 / 60.0;

struct Length {
  const char* name;
  double seconds;
};
constexpr Length kLengths[] = {
    {"minute 1", 60.0}, {"hour 1", 3600.0}, {"hour 6", 21600.0}, {"day 1", 86400.0}, {"week 1", 604800.0}};

// The debris hash as the debris shaders write it, in float: a reference for how
// many distinct values the seed gives it (what spawning and turbulence draw).
float debrisHash(float a, float b) {
  auto fract = [](float v) { return v - std::floor(v); };
  float px = fract(a * 123.34f), py = fract(b * 456.21f);
  const float d = px * (px + 45.32f) + py * (py + 45.32f);
  px += d;
  py += d;
  return fract(px * py);
}

struct Row {
  double hostStepError = 0, ownStepError = 0;  // |deltaTime - 1/60| in seconds, host and own clock
  int flickerChanges = 0;                      // new flicker draws in 4 s of debris clock
  int flickerFlips = 0;                        // Digital blocks shown or hidden anew in those 4 s (96 pieces)
  double ownDriftStepSpread = 0;               // the drift's step on the instance's own clock (Blocks)
  std::size_t distinctSeeds = 0;               // over 1000 frames
  double seedMinGap = 0;                       // smallest gap between those seeds
  std::size_t distinctHashes = 0;              // distinct debris hash values h(i, seed) over those frames, i = 0..3
  double driftStepSpread = 0;                  // max |drift step / minute-1 step - 1| over every style
  float driftMax = 0;                          // largest drift offset a shader got
  double twinkleError = 0;                     // max phase error of the fastest twinkle per frame, radians
};

Row measure(double L) {
  Row r;
  // Host time: the shaders' clock follows it.
  {
    ffglqs::Clock c;
    orv::advanceClock(c, L, 0, true);
    for (int k = 1; k <= 120; ++k) {
      orv::advanceClock(c, L + k * kFrame, 0, true);
      r.hostStepError = std::max(r.hostStepError, std::fabs(double(c.deltaTime) - kFrame));
    }
  }
  // The instance's own clock, created L seconds ago.
  {
    ffglqs::Clock c;
    const std::int64_t now = 1'700'000'000'000'000'000;
    c.creationTime = now - std::int64_t(L * 1e9);
    orv::advanceClock(c, 0.0, now, false);
    for (int k = 1; k <= 600; ++k) {
      const orv::GlassDrift a = orv::glassDrift(c.seconds, 2.0f, 0.05f, 1.0f);
      orv::advanceClock(c, 0.0, now + std::int64_t(k * kFrame * 1e9), false);
      r.ownStepError = std::max(r.ownStepError, std::fabs(double(c.deltaTime) - kFrame));
      const orv::GlassDrift b = orv::glassDrift(c.seconds, 2.0f, 0.05f, 1.0f);
      double d = double(b.offset) - double(a.offset);
      if (d < -a.period / 2) d += a.period;
      r.ownDriftStepSpread = std::max(r.ownDriftStepSpread, std::fabs(d / (0.03 * double(c.deltaTime)) - 1.0));
    }
  }
  // The debris clock (frame intervals summed) and frame count, L into the show.
  {
    double t = L;
    int last = orv::flickerStep(t);
    std::vector<bool> shown(96);
    for (int i = 0; i < 96; ++i) shown[std::size_t(i)] = debrisHash(float(i), float(last)) >= 0.18f;
    for (int k = 0; k < 240; ++k) {
      t += double(1.0f / 60.0f);  // the frame interval as the plugin has it
      const int s = orv::flickerStep(t);
      r.flickerChanges += s != last ? 1 : 0;
      last = s;
      for (int i = 0; i < 96; ++i) {
        const bool now = debrisHash(float(i), float(s)) >= 0.18f;
        r.flickerFlips += now != shown[std::size_t(i)] ? 1 : 0;
        shown[std::size_t(i)] = now;
      }
    }
    // The fastest twinkle (24 rad/s, written 1536 x phase) across the phase's wrap near L.
    const double wrapEvery = orv::kTwinkleDivisor * 6.283185307179586;
    const double start = std::ceil(L / wrapEvery) * wrapEvery - 1.0;
    for (int k = 0; k < 120; ++k) {
      const double a = start + k * kFrame, b = a + kFrame;
      double d = 1536.0 * (double(orv::twinklePhase(b)) - double(orv::twinklePhase(a)));
      d = std::remainder(d, 6.283185307179586);
      r.twinkleError = std::max(r.twinkleError, std::fabs(d - 1536.0 / orv::kTwinkleDivisor * kFrame));
    }
  }
  {
    const auto first = std::uint32_t(std::uint64_t(L * 60.0));  // the debris frame count then
    std::vector<float> seeds;
    std::set<float> hashes;
    for (std::uint32_t n = first; n < first + 1000; ++n) {
      seeds.push_back(orv::debrisSeed(n));
      for (int i = 0; i < 4; ++i) hashes.insert(debrisHash(float(i), seeds.back()));
    }
    std::sort(seeds.begin(), seeds.end());
    r.distinctSeeds = std::size_t(std::unique(seeds.begin(), seeds.end()) - seeds.begin());
    r.seedMinGap = 1.0;
    for (std::size_t k = 1; k < seeds.size(); ++k)
      r.seedMinGap = std::min(r.seedMinGap, double(seeds[k] - seeds[k - 1]));
    r.distinctHashes = hashes.size();
  }
  // Drift 1, every style: the offset's step from frame to frame, wraps included.
  for (int style = 0; style < 8; ++style) {
    const double step = 0.03 * kFrame;
    for (int k = 0; k < 600; ++k) {
      const orv::GlassDrift a = orv::glassDrift(L + k * kFrame, float(style), 0.05f, 1.0f);
      const orv::GlassDrift b = orv::glassDrift(L + (k + 1) * kFrame, float(style), 0.05f, 1.0f);
      double d = double(b.offset) - double(a.offset);
      if (d < -a.period / 2) d += a.period;  // the wrap: the same picture, moved on by one step
      r.driftStepSpread = std::max(r.driftStepSpread, std::fabs(d / step - 1.0));
      r.driftMax = std::max(r.driftMax, a.offset);
    }
  }
  return r;
}

TEST(LongShow, EveryHourLikeTheFirst) {
  std::printf("long-show table (60 fps; drift at Drift 1, Size 0.05, all eight styles)\n");
  std::printf(
      "%-9s | dt err host | dt err own | flicker/4s | flips/4s | seeds/1000 | seed gap | hash values | drift step "
      "| own drift | drift max | twinkle err\n",
      "length");
  const Row first = measure(kLengths[0].seconds);
  for (const Length& l : kLengths) {
    const Row r = measure(l.seconds);
    std::printf(
        "%-9s | %9.1e s | %8.1e s | %10d | %8d | %10zu | %8.2e | %11zu | %8.2f %% | %7.2f %% | %9.4f | %8.1e rad\n",
        l.name, r.hostStepError, r.ownStepError, r.flickerChanges, r.flickerFlips, r.distinctSeeds, r.seedMinGap,
        r.distinctHashes, 100.0 * r.driftStepSpread, 100.0 * r.ownDriftStepSpread, double(r.driftMax), r.twinkleError);
    // Both clocks step by 1/60 s to a microsecond (a float second resolves 0.06 s at week 1).
    EXPECT_LT(r.hostStepError, 1e-6) << l.name;
    EXPECT_LT(r.ownStepError, 1e-6) << l.name;
    // 15 draws a second; the 4 s window may start just before or after a draw.
    EXPECT_NEAR(r.flickerChanges, 60, 1) << l.name;
    // As many blocks come and go as at minute 1 (a draw of 96 x 60 shows binomial spread near 2 %).
    EXPECT_GE(double(r.flickerFlips), double(first.flickerFlips) * 0.9) << l.name;
    // Every frame its own seed, spread as at minute 1.
    EXPECT_EQ(r.distinctSeeds, 1000u) << l.name;
    EXPECT_GE(r.seedMinGap, first.seedMinGap * 0.95) << l.name;
    EXPECT_GE(double(r.distinctHashes), double(first.distinctHashes) * 0.95) << l.name;
    // Drift moves as at minute 1, within 5 % per frame, wraps included; the offset stays small.
    EXPECT_LT(r.driftStepSpread, 0.05) << l.name;
    EXPECT_LT(r.ownDriftStepSpread, 0.05) << l.name;
    EXPECT_LT(r.driftMax, 16.0f) << l.name;
    EXPECT_LT(r.twinkleError, 1e-2) << l.name;
  }
}

TEST(LongShow, CountersWrapWithoutAJump) {
  // The debris frame count's own wrap: the seed sequence just goes on.
  EXPECT_NE(orv::debrisSeed(0xFFFFFFFFu), orv::debrisSeed(0u));
  EXPECT_EQ(orv::debrisSeed(0u), 1.0f);
  for (std::uint32_t n : {0u, 1u, 12345u, 0xFFFFFFFEu}) {
    const float s = orv::debrisSeed(n);
    EXPECT_GE(s, 1.0f);
    EXPECT_LT(s, 2.0f);
  }
  // The flicker counter stays in the hash's small range.
  for (double t : {0.0, 68.2, 1226.0, 4096.0, 604800.0, 3.0e7}) {
    EXPECT_GE(orv::flickerStep(t), 0);
    EXPECT_LT(orv::flickerStep(t), orv::kFlickerSteps);
  }
  // The frame uniform wraps into a GLSL int.
  ffglqs::Clock c;
  c.frame = (std::int64_t(1) << 31) + 5;
  EXPECT_EQ(c.frameUniform(), 5);
}

}  // namespace

// `timeWraps` and `time` together give the clock back: seconds = wraps x 4096
// + time, on both sides of 0 (time keeps the clock's sign), at every length,
// and a clock beyond a GLSL int's wraps holds at the end of the range.
TEST(LongShow, TimeWrapsAndTimeMakeTheClock) {
  struct Case {
    double seconds;
    std::int32_t wraps;
  };
  const Case cases[] = {{0.0, 0},   {4095.9, 0},   {4096.0, 1},   {4096.1, 1},          {604800.0, 147},
                        {-10.0, 0}, {-4096.5, -1}, {3.0e7, 7324}, {1.0e20, 2147483647}, {-1.0e20, -2147483647}};
  for (const Case& k : cases) {
    ffglqs::Clock c;
    orv::advanceClock(c, k.seconds, 0, true);
    EXPECT_EQ(c.wrapsUniform(), k.wraps) << k.seconds;
    if (std::fabs(k.seconds) < 1e9) {  // `time` is a float: exact to its own rounding
      EXPECT_NEAR(double(c.wrapsUniform()) * ffglqs::Clock::kTimeWrap + double(c.time), k.seconds,
                  std::fabs(double(c.time)) * 1e-7)
          << k.seconds;
    }
  }
}
