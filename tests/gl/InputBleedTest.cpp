// Hosts often hand over a picture in the lower-left corner of a larger
// texture. Whatever the texture holds beyond the picture must never reach
// the output: two inputs that differ only there draw the same frame.
#include <cmath>
#include <utility>

#include "RobustnessUtil.h"

namespace {

constexpr int kPicW = 40, kPicH = 20;      // the picture
constexpr int kAllocW = 64, kAllocH = 32;  // its texture
constexpr int kOutW = 48, kOutH = 24;      // viewport, same aspect

struct BleedCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> options;
  std::vector<std::pair<const char*, float>> values;
};
void PrintTo(const BleedCase& c, std::ostream* os) { *os << c.name; }

// The whole allocation: the test picture, and `outside` everywhere else.
host::InputTexture inputWithOutside(const float outside[4]) {
  const std::vector<float> picture = orvtest::testPicture(kPicW, kPicH);
  std::vector<float> all(std::size_t(kAllocW) * kAllocH * 4);
  for (int y = 0; y < kAllocH; ++y)
    for (int x = 0; x < kAllocW; ++x)
      for (int k = 0; k < 4; ++k)
        all[(std::size_t(y) * kAllocW + x) * 4 + k] = (x < kPicW && y < kPicH)
                                                           ? picture[(std::size_t(y) * kPicW + x) * 4 + k]
                                                           : outside[k];
  host::InputTexture t = host::makeInputTexture(kAllocW, kAllocH, all);
  t.width = kPicW;  // the host says only the corner is picture
  t.height = kPicH;
  return t;
}

class InputBleed : public orvtest::PluginLibraryTest, public ::testing::WithParamInterface<BleedCase> {
 protected:
  std::vector<float> render(const float outside[4]) {
    host::InputTexture input = inputWithOutside(outside);
    auto target = host::RenderTarget::create(kOutW, kOutH);
    auto inst = host::PluginInstance::create(*lib, kOutW, kOutH);
    EXPECT_TRUE(target && inst);
    if (!target || !inst) return {};
    for (const auto& [name, label] : GetParam().options) EXPECT_TRUE(inst->setOption(name, label)) << name;
    for (const auto& [name, value] : GetParam().values) EXPECT_TRUE(inst->setParam(name, value)) << name;
    for (int f = 0; f < 3; ++f) {
      inst->setTime(f / 60.0);
      EXPECT_EQ(inst->process(&input, *target), FF_SUCCESS);
    }
    std::vector<float> out = target->readFloats();
    inst.reset();
    host::deleteInputTexture(input);
    return out;
  }
};

TEST_P(InputBleed, TexelsBeyondThePictureNeverShow) {
  ASSERT_TRUE(lib->initialise());
  const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  const std::vector<float> a = render(red);
  const std::vector<float> b = render(green);
  ASSERT_EQ(a.size(), b.size());
  ASSERT_FALSE(a.empty());
  // Same programs on the same picture: only what leaks from outside differs.
  EXPECT_TRUE(orvtest::imageNear(a, b, kOutW, kOutH, 1e-6f));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, InputBleed,
    ::testing::Values(BleedCase{"Plain", {}, {}},
                      BleedCase{"PersonScope", {{"Scope", "Person"}}, {{"Edge_Smooth", 0.8f}}},
                      BleedCase{"PersonScopeLumaKeyHalfScale",
                                {{"Scope", "Person"}, {"Mask_Source", "Luma Key"}, {"Render_Scale", "50%"}},
                                {}},
                      BleedCase{"MotionReveal", {{"Motion_Mode", "Motion"}}, {}},
                      BleedCase{"Studio3D", {}, {{"Studio_3D", 1.0f}, {"Volume_3D", 1.0f}}}),
    [](const ::testing::TestParamInfo<BleedCase>& info) { return std::string(info.param.name); });

}  // namespace
