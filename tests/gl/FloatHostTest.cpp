// A host that works in 16-bit float: its RGBA16F input keeps its levels through
// every full-size target the picture can pass on its way out (the stabilised
// input, the motion reveal, a reduced render, the debris source and the echo
// slots). A dark ramp of 0 to 0.1 across 1,920 pixels holds 26 levels in 8 bits
// and hundreds in half floats.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "EffectDriver.h"
#include "GLTestSupport.h"
#include "PluginLibraryFixture.h"

namespace {

constexpr int kW = 1920, kH = 24;
constexpr float kTop = 0.1f;
// 8 x the 26 levels an 8-bit target leaves of the ramp.
constexpr std::size_t kLevels = 8 * 26;
// Half floats hold the ramp to 3e-5 and bilinear enlarging keeps a linear
// ramp; an 8-bit step is 3.9e-3, so its median error is near 1e-3.
constexpr float kMedianError = 2e-4f;

float rampAt(int x) { return kTop * float(x) / float(kW - 1); }

std::vector<float> ramp() {
  std::vector<float> px(std::size_t(kW) * kH * 4);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      float* p = &px[(std::size_t(y) * kW + std::size_t(x)) * 4];
      p[0] = p[1] = p[2] = rampAt(x);
      p[3] = 1.0f;
    }
  return px;
}

struct Levels {
  std::size_t distinct = 0;
  float medianError = 0.0f;
};

// The middle row's red channel: how many values it holds and how far it is from the ramp.
Levels levelsOf(const std::vector<float>& img) {
  std::set<float> values;
  std::vector<float> errors;
  const int y = kH / 2;
  for (int x = 0; x < kW; ++x) {
    const float r = img[(std::size_t(y) * kW + std::size_t(x)) * 4];
    values.insert(r);
    errors.push_back(std::fabs(r - rampAt(x)));
  }
  std::nth_element(errors.begin(), errors.begin() + kW / 2, errors.end());
  return {values.size(), errors[kW / 2]};
}

struct FloatPath {
  const char* name;
  std::vector<std::pair<const char*, const char*>> options;  // labels
  std::vector<std::pair<const char*, float>> values;
};

const FloatPath kPluginPaths[] = {
    {"Scope Person (stabilised input)", {{"Scope", "Person"}}, {}},
    {"Motion reveal", {{"Motion_Mode", "Motion"}}, {}},
    {"Render_Scale 75% (scaled render)", {{"Render_Scale", "75%"}}, {}},
    {"debris (debris source)", {{"Material", "Solid"}}, {{"Debris", 1.0f}}},
};

class FloatHost : public orvtest::InitialisedPluginTest {};

// The glass at Mix 0 passes its input through, so the output shows what the
// framework's targets kept of it.
TEST_F(FloatHost, EveryPluginPathKeepsTheRampsLevels) {
  host::InputTexture input = host::makeInputTexture(kW, kH, ramp(), 0, 0, GL_RGBA16F);
  auto target = host::RenderTarget::create(kW, kH, GL_RGBA16F);
  ASSERT_TRUE(input.handle && target);
  for (const FloatPath& path : kPluginPaths) {
    auto inst = host::PluginInstance::create(*lib, kW, kH);
    ASSERT_TRUE(inst);
    for (const auto& [name, value] : std::vector<std::pair<const char*, float>>{
             {"Mix", 0.0f}, {"Inertia", 0.0f}, {"Studio_3D", 0.0f}, {"Debris", 0.0f}})
      ASSERT_TRUE(inst->setParam(name, value));
    for (const auto& [name, label] : path.options) ASSERT_TRUE(inst->setOption(name, label)) << name;
    for (const auto& [name, value] : path.values) ASSERT_TRUE(inst->setParam(name, value)) << name;
    for (int f = 0; f < 3; ++f) {
      ASSERT_TRUE(inst->setTime(f / 60.0));
      target->clear();
      ASSERT_EQ(inst->process(&input, *target), FF_SUCCESS) << path.name;
    }
    const Levels l = levelsOf(target->readFloats());
    std::printf("  %-34s %5zu levels, median error %.1e\n", path.name, l.distinct, double(l.medianError));
    EXPECT_GE(l.distinct, kLevels) << path.name;
    EXPECT_LE(l.medianError, kMedianError) << path.name;
  }
  host::deleteInputTexture(input);
}

// Echoes are asked for by an effect; this one shows its latest echo.
struct EchoEffect : FXBase {
  EchoEffect() {
    EnableHistory(1);
    FinishEffect("void main() { fragColor = echoAt(0, i_uv / maxUV); }\n", orv::Studio3D::Off,
                 orv::DefaultMaterial::Fragment, orv::ScopeDefault::FullFrame);
  }
};

class FloatHostEchoes : public orvtest::GLTest {};

TEST_F(FloatHostEchoes, TheEchoSlotsKeepTheRampsLevels) {
  EchoEffect e;
  orvtest::EffectDriver d(e, kW, kH, GL_RGBA16F);
  ASSERT_TRUE(d.ok());
  d.setParam("Inertia", 0.0f);
  d.setInput(kW, kH, ramp(), 0, 0, GL_RGBA16F);
  for (int f = 0; f < 3; ++f) ASSERT_TRUE(d.frame(f / 60.0));
  const Levels l = levelsOf(d.output());
  std::printf("  %-34s %5zu levels, median error %.1e\n", "history echoes (echo slot)", l.distinct,
              double(l.medianError));
  // The slots are half the viewport wide: 960 texels of the ramp, enlarged.
  EXPECT_GE(l.distinct, kLevels);
  EXPECT_LE(l.medianError, kMedianError);
}

}  // namespace
