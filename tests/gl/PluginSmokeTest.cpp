#include "GLTestSupport.h"

TEST(PluginSmoke, LoadsAndRendersOneFrame) {
  std::string error;
  auto ctx = host::GLContext::create(4, 1, &error);
  ASSERT_TRUE(ctx) << error;
  auto lib = host::PluginLibrary::load(ORV_PLUGIN_PATH, &error);
  ASSERT_TRUE(lib) << error;
  ASSERT_TRUE(lib->initialise());
  auto inst = host::PluginInstance::create(*lib, 64, 32, &error);
  ASSERT_TRUE(inst) << error;
  std::vector<float> px(64 * 32 * 4, 0.5f);
  auto input = host::makeInputTexture(64, 32, px);
  auto target = host::RenderTarget::create(64, 32);
  EXPECT_EQ(inst->process(&input, *target), FF_SUCCESS);
  host::deleteInputTexture(input);
}
