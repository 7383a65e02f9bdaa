// What FinishEffect makes of an effect's construction: the common parameter
// block, its conditions and defaults, and the configuration members.
#include <gtest/gtest.h>

#include "effects/glass/IMAG_Brindlecast.h"

namespace {

struct TestEffect : FXBase {
  // `own` parameters are declared before FinishEffect, as an effect does.
  TestEffect(const std::vector<std::string>& own, bool make3D, int material, int scopeKind,
             const std::string& source = "void main() { fragColor = vec4(0.0); }\n") {
    for (const std::string& name : own) AddParam(ffglqs::ParamRange::Create(name, 0.25f, {0.0f, 4.0f}));
    FinishEffect(source, make3D ? orv::Studio3D::Offered : orv::Studio3D::Off, orv::DefaultMaterial(material),
                 orv::ScopeDefault(scopeKind));
  }
};

std::vector<std::string> names(const CFFGLPluginManager& p) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < p.GetNumParams(); ++i) out.push_back(p.GetParamInfo(i)->GetName());
  return out;
}

const std::vector<std::string> kMotionGroup = {"Motion_Mode", "Motion", "Motion_Sens", "Motion_Decay"};
const std::vector<std::string> kAlways = {"Debris", "Collide", "Ground",   "Material",    "Edge_Smooth",
                                          "Inertia", "Scope",  "Mask_Source", "Luma_Key", "Render_Scale"};

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(EffectConfig, CommonBlockByCondition) {
  struct Case {
    const char* what;
    std::vector<std::string> own;
    bool make3D;
    std::vector<std::string> expected;
    bool motion;
  } cases[] = {
      {"no own parameters", {}, true, join({kMotionGroup, {"Studio_3D"}, kAlways}), true},
      {"make3D false: Debris follows the motion group", {"A"}, false, join({{"A"}, kMotionGroup, kAlways}), true},
      {"own Motion_Sens", {"Motion_Sens"}, true, join({{"Motion_Sens", "Studio_3D"}, kAlways}), false},
      {"case differs", {"motion_sens"}, false, join({{"motion_sens"}, kMotionGroup, kAlways}), true},
      {"only begins with it", {"Motion_Sensitivity"}, false, join({{"Motion_Sensitivity"}, kMotionGroup, kAlways}),
       true},
  };
  for (const Case& c : cases) {
    TestEffect e(c.own, c.make3D, 0, 0);
    EXPECT_EQ(names(e), c.expected) << c.what;
    EXPECT_EQ(e.motionFieldOn, c.motion) << c.what;
    EXPECT_EQ(e.motionRevealOn, c.motion) << c.what;
  }
  // An effect's own Motion_Sens keeps its own range and default.
  TestEffect own({"Motion_Sens"}, false, 0, 0);
  const ffglqs::Param* sens = own.FindParam("Motion_Sens");
  ASSERT_NE(sens, nullptr);
  EXPECT_EQ(sens->GetDefault(), 0.25f);
  EXPECT_EQ(sens->GetRange().max, 4.0f);
}

TEST(EffectConfig, ScopeAndMaskSourceDefaultsByScopeKind) {
  struct Case {
    int scopeKind;
    float scope, maskSource;
  } cases[] = {{0, 1, 0}, {1, 1, 1}, {2, 0, 0}, {3, 1, 0}, {-1, 1, 0}};
  for (const Case& c : cases) {
    TestEffect e({}, false, 0, c.scopeKind);
    EXPECT_EQ(e.FindParam("Scope")->GetValue(), c.scope) << c.scopeKind;
    EXPECT_EQ(e.FindParam("Mask_Source")->GetValue(), c.maskSource) << c.scopeKind;
    EXPECT_EQ(e.FindParam("Inertia")->GetValue(), 1.0f);
    EXPECT_EQ(e.FindParam("Edge_Smooth")->GetValue(), 0.8f);
    EXPECT_EQ(e.FindParam("Render_Scale")->GetValue(), 0.0f);
  }
}

TEST(EffectConfig, DefaultMaterialIsClamped) {
  struct Case {
    int given, stored;
  } cases[] = {{-3, 0}, {0, 0}, {5, 5}, {9, 9}, {12, 9}};
  for (const Case& c : cases) EXPECT_EQ(TestEffect({}, false, c.given, 0).defaultMaterial, c.stored) << c.given;
}

TEST(EffectConfig, DisplayNamesReplaceUnderscores) {
  TestEffect e({"Own_Thing_2"}, true, 0, 0);
  EXPECT_EQ(e.FindParam("Own_Thing_2")->GetDisplayName(), "Own Thing 2");
  EXPECT_EQ(e.FindParam("Mask_Source")->GetDisplayName(), "Mask Source");
  EXPECT_EQ(e.FindParam("Debris")->GetDisplayName(), "Debris");
}

TEST(EffectConfig, GenericInertiaFollowsTheSourceText) {
  EXPECT_TRUE(TestEffect({}, false, 0, 0).genericInertiaOn);
  EXPECT_FALSE(TestEffect({}, false, 0, 0, "// rides the inertia\nvoid main() {}\n").genericInertiaOn);
  EXPECT_FALSE(TestEffect({}, false, 0, 0, "void main() { vec2 v = bodyVel(vec2(0.5)); }\n").genericInertiaOn);
}

TEST(EffectConfig, GlassEffectConfiguration) {
  IMAG_Brindlecast glass;
  EXPECT_TRUE(glass.motionFieldOn);
  EXPECT_TRUE(glass.motionRevealOn);
  EXPECT_TRUE(glass.genericInertiaOn);
  EXPECT_FALSE(glass.stateOn);
  EXPECT_FALSE(glass.preOn);
  EXPECT_FALSE(glass.brandOn);
  EXPECT_EQ(glass.echoCount, 0);
  EXPECT_EQ(glass.defaultMaterial, 1);
  EXPECT_EQ(glass.GetNumParams(), 26u);
  EXPECT_EQ(glass.GetMinInputs(), 1u);
  EXPECT_EQ(glass.GetMaxInputs(), 1u);
  EXPECT_TRUE(glass.preSource.empty());
  EXPECT_TRUE(glass.stateSource.empty());
}

}  // namespace
