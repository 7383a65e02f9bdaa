// An effect made from a folder with orv_add_effect_plugin (tests/effects/duotone):
// the identity the CMake line gave it, its parameters, and its picture through
// the shared GLSL helpers (SETUP, finish) and a helper from its own folder,
// loaded by the headless host like any plugin.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PluginLibraryFixture.h"

namespace {

constexpr int kW = 8, kH = 4;

// Straight colours, alpha 1, so premultiplied = straight.
std::vector<float> picture() {
  std::vector<float> px(std::size_t(kW) * kH * 4);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      float* p = &px[(std::size_t(y) * kW + std::size_t(x)) * 4];
      p[0] = float(x) / float(kW - 1);
      p[1] = float(y) / float(kH - 1);
      p[2] = float((x * 3 + y * 5) % 7) / 6.0f;
      p[3] = 1.0f;
    }
  return px;
}

// The effect on the CPU: luma onto the ramp, then Mix with the input.
void expected(const float* in, float amount, float mix, float* out) {
  const float dark[3] = {0.1f, 0.2f, 0.6f}, light[3] = {1.0f, 0.9f, 0.3f};
  const float l = 0.299f * in[0] + 0.587f * in[1] + 0.114f * in[2];
  for (int c = 0; c < 3; ++c) {
    const float ramp = dark[c] + (light[c] - dark[c]) * l * amount;
    out[c] = in[c] + (ramp - in[c]) * mix;
  }
  out[3] = 1.0f;
}

class EffectFolder : public orvtest::InitialisedPluginTest {
 protected:
  EffectFolder() : InitialisedPluginTest(ORV_DUOTONE_PLUGIN) {}
};

TEST_F(EffectFolder, IdentityComesFromTheCMakeLine) {
  const PluginInfoStruct* info = lib->info();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(std::memcmp(info->PluginUniqueID, "OTDT", 4), 0);
  const char name[16] = {'O', 'r', 'v', ' ', 'D', 'u', 'o', 't', 'o', 'n', 'e'};
  EXPECT_EQ(std::memcmp(info->PluginName, name, 16), 0);
  EXPECT_EQ(info->PluginType, FFUInt32(FF_EFFECT));
  EXPECT_EQ(info->APIMajorVersion, 2u);
  EXPECT_EQ(info->APIMinorVersion, 1u);
  const PluginExtendedInfoStruct* ext = lib->extendedInfo();
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->PluginMajorVersion, 0u);
  EXPECT_EQ(ext->PluginMinorVersion, 3u);
}

TEST_F(EffectFolder, OwnParametersFirstThenTheFrameworkBlockByItsOptions) {
  const std::vector<host::ParamInfo> params = lib->parameters();
  ASSERT_GE(params.size(), 4u);
  EXPECT_EQ(params[0].name, "Amount");
  EXPECT_EQ(params[1].name, "Volume_3D");
  EXPECT_EQ(params[2].name, "Mix");
  EXPECT_EQ(params[3].name, "Motion_Mode");
  // Studio3D::Off: no Studio_3D; ScopeDefault::FullFrame: Scope starts on "Full Frame".
  EXPECT_LT(lib->paramIndex("Studio_3D"), 0);
  const int scope = lib->paramIndex("Scope");
  ASSERT_GE(scope, 0);
  EXPECT_EQ(params[std::size_t(scope)].optionLabels.at(std::size_t(params[std::size_t(scope)].defaultValue)),
            "Full Frame");
  // The effect's own groups, then the framework's without "Relief" (no Studio_3D).
  std::vector<std::string> runs;
  for (const host::ParamInfo& p : params)
    if (runs.empty() || runs.back() != p.group) runs.push_back(p.group);
  EXPECT_EQ(runs, (std::vector<std::string>{"Duotone", "Light and Mix", "Motion", "Debris", "Person", "Output"}));
}

TEST_F(EffectFolder, RendersTheRampThroughTheSharedHelpers) {
  struct Case {
    float amount, mix;
  } cases[] = {{1.0f, 1.0f}, {0.5f, 1.0f}, {1.0f, 0.25f}, {1.0f, 0.0f}};
  std::string error;
  auto inst = host::PluginInstance::create(*lib, kW, kH, &error);
  ASSERT_TRUE(inst) << error;
  // Nothing of the framework's may move or replace the effect's colour.
  EXPECT_TRUE(inst->setParam("Inertia", 0.0f));
  EXPECT_TRUE(inst->setOption("Motion_Mode", "No Motion"));
  EXPECT_TRUE(inst->setOption("Material", "None"));
  const std::vector<float> in = picture();
  host::InputTexture input = host::makeInputTexture(kW, kH, in, 0, 0, GL_RGBA32F);
  auto target = host::RenderTarget::create(kW, kH, GL_RGBA32F);
  ASSERT_TRUE(target);
  for (const Case& c : cases) {
    ASSERT_TRUE(inst->setParam("Amount", c.amount));
    ASSERT_TRUE(inst->setParam("Mix", c.mix));
    target->clear(0.25f, 0.5f, 0.75f, 0.5f);
    ASSERT_EQ(inst->process(&input, *target), FF_SUCCESS);
    const std::vector<float> out = target->readFloats();
    // Float targets and texel-centre reads: only shader arithmetic differs.
    for (std::size_t i = 0; i < in.size(); i += 4) {
      float want[4];
      expected(&in[i], c.amount, c.mix, want);
      for (int k = 0; k < 4; ++k)
        ASSERT_NEAR(out[i + std::size_t(k)], want[k], 1e-4f)
            << "Amount " << c.amount << " Mix " << c.mix << " pixel " << i / 4 << " channel " << k;
    }
  }
  host::deleteInputTexture(input);
}

}  // namespace
