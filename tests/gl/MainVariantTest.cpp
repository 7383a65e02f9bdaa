// Specialised main programs: once the settings hold, the glass effect draws
// with a copy of its main program whose options and switched-off features
// are constants. The pictures must be those of the general program.
#include <algorithm>
#include <cmath>

#include "EffectDriver.h"
#include "FXBaseTestAccess.h"
#include "GLTestSupport.h"
#include "effects/glass/IMAG_Brindlecast.h"
#include "kit/ffglex/SharedProgramTable.h"

namespace {

using A = FXBaseTestAccess;
using orvtest::EffectDriver;

// Wide and short: the 480-wide analysis fields stay 60 rows high.
constexpr int kW = 128, kH = 16;
constexpr int kFrames = orv::MainVariants::kHoldFrames + 3;

struct VariantCase {
  const char* name;
  std::vector<std::pair<const char*, float>> values;
};
void PrintTo(const VariantCase& c, std::ostream* os) { *os << c.name; }

// A picture that slides a little every frame, so motion, physics and
// inertia have something to do.
std::vector<float> slidingPicture(int frame) {
  std::vector<float> p(std::size_t(kW) * kH * 4);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      float* c = &p[(std::size_t(y) * kW + std::size_t(x)) * 4];
      const float u = float(x - 2 * frame) / kW, v = float(y) / kH;
      const bool body = std::fabs(u - 0.5f) < 0.2f;
      const float a = body ? 1.0f : 0.0f;
      c[0] = a * (0.5f + 0.5f * std::sin(u * 20.0f)), c[1] = a * v, c[2] = a * 0.3f, c[3] = a;
    }
  return p;
}

class MainVariant : public orvtest::GLTest, public ::testing::WithParamInterface<VariantCase> {};

TEST_P(MainVariant, DrawsWhatTheGeneralProgramDraws) {
  IMAG_Brindlecast special, general;
  EffectDriver ds(special, kW, kH), dg(general, kW, kH);
  ASSERT_TRUE(ds.ok() && dg.ok());
  A::mainVariants(general).setEnabled(false);
  for (const auto& [name, value] : GetParam().values) {
    ds.setParam(name, value);
    dg.setParam(name, value);
  }
  for (int f = 0; f < kFrames; ++f) {
    const std::vector<float> picture = slidingPicture(f);
    ds.setInput(kW, kH, picture);
    dg.setInput(kW, kH, picture);
    ASSERT_TRUE(ds.frame(f / 60.0));
    ASSERT_TRUE(dg.frame(f / 60.0));
    // Constants fold to the same arithmetic; allow one 8-bit step. The first
    // frame that differs is the one to look at.
    const ::testing::AssertionResult same =
        orvtest::imageNear(ds.output(), dg.output(), kW, kH, 1.0f / 255.0f, "frame " + std::to_string(f));
    EXPECT_TRUE(same);
    if (!same) break;
  }
  EXPECT_EQ(A::mainVariants(special).builtCount(), 1u);
  EXPECT_EQ(A::mainVariants(general).builtCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, MainVariant,
    ::testing::Values(VariantCase{"FlutedV", {}}, VariantCase{"FlutedH", {{"Style", 1}}},
                      VariantCase{"Blocks", {{"Style", 2}}}, VariantCase{"Pixel", {{"Style", 3}}},
                      VariantCase{"Diamond", {{"Style", 4}, {"Frost", 0.5f}}},
                      VariantCase{"LensDots", {{"Style", 5}, {"Chroma", 1.0f}}},
                      VariantCase{"Wave", {{"Style", 6}, {"Magnify", 1.0f}}}, VariantCase{"Hex", {{"Style", 7}}},
                      VariantCase{"Studio3DVolumeReveal",
                                  {{"Studio_3D", 0.8f}, {"Volume_3D", 0.6f}, {"Motion_Mode", 1}}},
                      VariantCase{"NoInertiaNoMotion", {{"Inertia", 0}, {"Motion_Mode", 1}, {"Motion", 0}}},
                      VariantCase{"PersonLumaKeyHalfScale",
                                  {{"Scope", 1}, {"Mask_Source", 1}, {"Render_Scale", 3}, {"Inertia", 2}}}),
    [](const ::testing::TestParamInfo<VariantCase>& info) { return std::string(info.param.name); });

class MainVariantProgram : public orvtest::GLTest {};

TEST_F(MainVariantProgram, SettingsBecomeConstantsOnlyWhereTheyDecide) {
  IMAG_Brindlecast e;
  EffectDriver d(e, kW, kH);
  ASSERT_TRUE(d.ok());
  d.setParam("Style", 3);
  d.setParam("Studio_3D", 0);
  d.setParam("Volume_3D", 0.4f);
  const orv::MainVariants& v = A::mainVariants(e);
  const std::string text = v.variantText(v.keyFor(false));
  for (const char* s : {"const float Style = 3.0;", "const float Studio_3D = 0.0;", "uniform float Volume_3D;",
                        "uniform float Mix;", "const float fxInertiaPre = 0.0;", "const float Scope = 0.0;"})
    EXPECT_NE(text.find(s), std::string::npos) << s;
  for (const char* s : {"uniform float Style;", "uniform float Studio_3D;", "const float Volume_3D",
                        "uniform float fxInertiaPre;"})
    EXPECT_EQ(text.find(s), std::string::npos) << s;
  // Above 4 million pixels the pre-smoothed inertia field is read.
  EXPECT_NE(v.variantText(v.keyFor(true)).find("const float fxInertiaPre = 1.0;"), std::string::npos);
}

TEST_F(MainVariantProgram, WaitsForSettingsToHoldAndSharesAcrossInstances) {
  IMAG_Brindlecast a, b;
  EffectDriver da(a, kW, kH), db(b, kW, kH);
  ASSERT_TRUE(da.ok() && db.ok());
  da.setInput(kW, kH, slidingPicture(0));
  db.setInput(kW, kH, slidingPicture(0));
  // A knob that moves every frame never settles on one variant.
  for (int f = 0; f < 3 * orv::MainVariants::kHoldFrames; ++f) {
    da.setParam("Style", float(f % 8));
    ASSERT_TRUE(da.frame(f / 60.0));
  }
  EXPECT_EQ(A::mainVariants(a).builtCount(), 0u);
  for (int f = 0; f < orv::MainVariants::kHoldFrames; ++f) ASSERT_TRUE(da.frame(1.0 + f / 60.0));
  EXPECT_EQ(A::mainVariants(a).builtCount(), 1u);

  db.setParam("Style", float((3 * orv::MainVariants::kHoldFrames - 1) % 8));
  const unsigned long compiles = ffglex::SharedProgramCompileCount();
  for (int f = 0; f < orv::MainVariants::kHoldFrames; ++f) ASSERT_TRUE(db.frame(f / 60.0));
  EXPECT_EQ(A::mainVariants(b).builtCount(), 1u);
  EXPECT_EQ(ffglex::SharedProgramCompileCount(), compiles);  // a's copy, shared
}

// Once a show has drawn for a few seconds, the variant of every other Style
// is built in the background, so a later change of Style draws its variant
// at once and compiles nothing.
TEST_F(MainVariantProgram, PreparesEveryOtherStyleOnceTheShowSettles) {
  IMAG_Brindlecast e;
  EffectDriver d(e, kW, kH);
  ASSERT_TRUE(d.ok());
  d.setInput(kW, kH, slidingPicture(0));
  const orv::MainVariants& v = A::mainVariants(e);
  // Steps of 1/15 s, the longest a frame counts for.
  double t = 0.0;
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i, t += 1.0 / 15.0) ASSERT_TRUE(d.frame(t));
  };
  frames(40);  // 2.7 s: the settings' own variant only
  EXPECT_EQ(v.builtCount(), 1u);

  const std::size_t styles = e.GetParamInfo(0)->GetNumElements();
  ASSERT_EQ(e.GetParamInfo(0)->GetName(), "Style");
  ASSERT_GT(styles, 2u);
  frames(5 + int(styles));  // past 3 s, then one build started per frame
  EXPECT_EQ(v.builtCount(), styles);
  EXPECT_EQ(v.readyCount(), styles);

  // Held for a second each: long enough for a change to build its own
  // variant, and for the new look to prepare its others.
  const unsigned long compiles = ffglex::SharedProgramCompileCount();
  for (const float style : {3.0f, 0.0f, float(styles - 1), 1.0f}) {
    d.setParam("Style", style);
    frames(15);
  }
  EXPECT_EQ(ffglex::SharedProgramCompileCount(), compiles) << "a change of Style compiled";
  EXPECT_EQ(v.builtCount(), styles);

  // Another switch state is another set of looks, prepared once it holds.
  d.setParam("Studio_3D", 0.5f);
  frames(orv::MainVariants::kHoldFrames + 2 + int(styles));
  EXPECT_EQ(v.builtCount(), 2 * styles);
}

}  // namespace
