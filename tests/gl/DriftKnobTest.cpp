// The Drift knob touched in a show, through the real plugin library: a small
// turn between two frames moves the glass no more than the frames' own step
// does, an hour or a week in as at the first second; and a jump of the host's
// clock (a clip restarted, a timeline scrubbed) is a new start that draws what
// a render starting at that time draws.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "GlassFixture.h"

namespace {

using glasstest::GlassPluginTest;
using glasstest::Input;

constexpr int kW = 320, kH = 180;
constexpr double kFrame = 1.0 / 30.0;

// Colour detail at several scales, so any move of the glass shows.
std::vector<float> detailPicture(int w, int h) {
  std::vector<float> px(std::size_t(w) * std::size_t(h) * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float* p = &px[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
      p[0] = 0.5f + 0.5f * std::sin(float(x) * 0.21f + float(y) * 0.05f);
      p[1] = 0.5f + 0.5f * std::sin(float(y) * 0.17f - float(x) * 0.03f);
      p[2] = ((x / 12 + y / 12) % 2) ? 0.85f : 0.15f;
      p[3] = 1.0f;
    }
  return px;
}

// Pixels where some channel differs by more than 8/255.
int changedPixels(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  int n = 0;
  for (std::size_t i = 0; i + 4 <= a.size() && i + 4 <= b.size(); i += 4) {
    bool changed = false;
    for (std::size_t k = i; k < i + 4; ++k) changed |= std::abs(int(a[k]) - int(b[k])) > 8;
    n += changed ? 1 : 0;
  }
  return n;
}

class DriftKnob : public GlassPluginTest {
 protected:
  void SetUp() override {
    // The host's clock drives the shaders' time (read before the process's first frame).
    setenv("FX_DEMO_CLOCK", "1", 1);
    GlassPluginTest::SetUp();
    in.tex = host::makeInputTexture(kW, kH, detailPicture(kW, kH));
    out = host::RenderTarget::create(kW, kH, GL_RGBA8);
  }
  void TearDown() override {
    out.reset();
    GlassPluginTest::TearDown();
  }

  // Blocks without frost, everything else at its default.
  std::unique_ptr<host::PluginInstance> blocks() {
    auto inst = instance(kW, kH);
    if (!inst) return inst;
    EXPECT_TRUE(inst->setOption("Style", "Blocks"));
    EXPECT_TRUE(inst->setParam("Frost", 0.0f));
    return inst;
  }

  std::vector<std::uint8_t> frame(host::PluginInstance& inst, double t, float drift) {
    EXPECT_TRUE(inst.setParam("Drift", drift));
    EXPECT_TRUE(inst.setTime(t));
    out->clear();
    EXPECT_EQ(inst.process(&in.tex, *out), FF_SUCCESS);
    return out->readRGBA8();
  }

  Input in;
  std::unique_ptr<host::RenderTarget> out;
};

TEST_F(DriftKnob, ATurnBetweenTwoFramesMovesNoMoreThanTheFrameStep) {
  const struct {
    const char* name;
    double t;
  } kTimes[] = {{"1 s", 1.0}, {"1 h", 3600.0}, {"1 week", 604800.0}};
  std::printf("two frames 1/30 s apart, Blocks, Frost 0, %dx%d: pixels beyond 8/255\n", kW, kH);
  for (const auto& at : kTimes) {
    int changed[2] = {0, 0};  // Drift held at 0.50, turned to 0.51
    for (int turn = 0; turn < 2; ++turn) {
      auto inst = blocks();
      ASSERT_TRUE(inst);
      const std::vector<std::uint8_t> a = frame(*inst, at.t, 0.50f);
      const std::vector<std::uint8_t> b = frame(*inst, at.t + kFrame, turn ? 0.51f : 0.50f);
      changed[turn] = changedPixels(a, b);
    }
    std::printf("  at %-7s held %6d, turned %6d of %d (%.2f x)\n", at.name, changed[0], changed[1], kW * kH,
                double(changed[1]) / double(std::max(changed[0], 1)));
    // The frame step alone moves the glass, so the held count is not zero.
    EXPECT_GT(changed[0], 0) << at.name;
    EXPECT_LE(double(changed[1]), 1.2 * double(changed[0])) << at.name;
  }
}

// After the knob was turned in play, a clip restarted from its first frame or
// a scrub anywhere draws exactly what a fresh instance at that time does.
TEST_F(DriftKnob, AJumpOfTheClockIsANewStart) {
  const double t0 = 3600.0;
  auto played = blocks();
  ASSERT_TRUE(played);
  frame(*played, t0, 0.5f);
  for (int k = 1; k <= 20; ++k) frame(*played, t0 + k * kFrame, k < 10 ? 0.9f : 0.2f);
  const struct {
    const char* what;
    double t;
  } kJumps[] = {{"restart", t0}, {"scrub back", t0 - 100.0}, {"scrub ahead", t0 + 250.0}, {"loop", 12.0}};
  for (const auto& j : kJumps) {
    const std::vector<std::uint8_t> jumped = frame(*played, j.t, 0.2f);
    auto fresh = blocks();
    ASSERT_TRUE(fresh);
    // Byte for byte: any of the played position kept across the jump would show.
    EXPECT_EQ(jumped, frame(*fresh, j.t, 0.2f)) << j.what;
  }
}

// Frames played on from where the knob left the glass repeat exactly: the
// same host times and settings give the same pictures, byte for byte.
TEST_F(DriftKnob, APlayedSequenceRepeatsExactly) {
  std::vector<std::uint8_t> runs[2];
  for (auto& run : runs) {
    auto inst = blocks();
    ASSERT_TRUE(inst);
    for (int k = 0; k < 12; ++k) run = frame(*inst, 7200.0 + k * kFrame, 0.1f * float(k % 5));
  }
  EXPECT_EQ(runs[0], runs[1]);
}

}  // namespace
