#include "GLTestSupport.h"
#include "PluginLibraryFixture.h"

class PluginSmoke : public orvtest::InitialisedPluginTest {};

TEST_F(PluginSmoke, LoadsAndRendersOneFrame) {
  std::string error;
  auto inst = host::PluginInstance::create(*lib, 64, 32, &error);
  ASSERT_TRUE(inst) << error;
  std::vector<float> px(64 * 32 * 4, 0.5f);
  auto input = host::makeInputTexture(64, 32, px);
  auto target = host::RenderTarget::create(64, 32);
  EXPECT_EQ(inst->process(&input, *target), FF_SUCCESS);
  host::deleteInputTexture(input);
}
