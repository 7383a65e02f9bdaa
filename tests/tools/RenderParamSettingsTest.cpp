// The renderer's parameter settings: names, labels, ranges, ramps and
// keyframes, checked against a parameter list shaped like the plugin's.
#include <gtest/gtest.h>

#include "tools/ParamSettings.h"

namespace {

using render::ParamError;

// Builds a ranged (FF_TYPE_STANDARD) entry with the index, name, minimum, maximum and default the
// host would list for it.
host::ParamInfo ranged(unsigned index, const char* name, float lo, float hi, float def) {
  host::ParamInfo p;
  p.index = index;
  p.name = name;
  p.type = FF_TYPE_STANDARD;
  p.min = lo, p.max = hi, p.defaultValue = def;
  return p;
}

// Builds an option whose element values are 0, 1, 2… in label order, so the sixth label maps to
// 5.0. An empty label list gives no element values at all.
host::ParamInfo option(unsigned index, const char* name, std::vector<std::string> labels) {
  host::ParamInfo p;
  p.index = index;
  p.name = name;
  p.type = FF_TYPE_OPTION;
  p.max = 1.0f;  // what FF_GET_RANGE answers for options
  p.optionLabels = std::move(labels);
  for (std::size_t i = 0; i < p.optionLabels.size(); ++i) p.optionValues.push_back(float(i));
  return p;
}

// A function-local static, built on first use and shared by every test. Its indices skip (0, 1, 2,
// 8, 9, 14, 25, 30), so a setting must report the plugin's own index, not its position in this
// list.
const std::vector<host::ParamInfo>& params() {
  static const std::vector<host::ParamInfo> list = {
      option(0, "Style", {"Fluted V", "Fluted H", "Blocks", "Pixel", "Diamond", "Lens Dots", "Wave", "Hex"}),
      ranged(1, "Size", 0.005f, 0.2f, 0.05f),
      ranged(2, "Refract", 0.0f, 2.0f, 1.0f),
      ranged(8, "Drift", 0.0f, 1.0f, 0.0f),
      ranged(9, "Volume_3D", 0.0f, 1.0f, 0.0f),
      ranged(14, "Motion_Decay", 0.0f, 0.99f, 0.92f),
      option(25, "Render_Scale", {"Auto", "Full", "75%", "50%"}),
      // Another plugin's option that declares no elements.
      option(30, "Empty_Option", {}),
  };
  return list;
}

// One parse row: label names the generated test, error is the expected ParamError, index and
// firstValue are checked only on success, and inMessage is a substring checked only on failure.
struct ParseCase {
  const char* label;
  const char* text;
  ParamError error;
  unsigned index;     // when it parses
  float firstValue;   // when it parses
  const char* inMessage;  // when it fails: a piece of the message
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.text; }

class ParseSetting : public ::testing::TestWithParam<ParseCase> {};

// On success, a setting must hold at least one key, and the first key's value is compared. On
// failure, only the expected piece of the message is required, so wording around it may change.
TEST_P(ParseSetting, ParsesOrExplains) {
  const ParseCase& c = GetParam();
  render::ParamSetting s;
  std::string message;
  const ParamError e = render::parseSetting(c.text, params(), s, message);
  ASSERT_EQ(e, c.error) << c.text << ": " << message;
  if (e == ParamError::None) {
    EXPECT_EQ(s.index, c.index);
    ASSERT_FALSE(s.keys.empty());
    EXPECT_EQ(s.keys.front().value, c.firstValue);  // exact: labels map to their element values
  } else {
    EXPECT_NE(message.find(c.inMessage), std::string::npos) << message;
  }
}

// Worked rows: in "Render_Scale=75%" the % belongs to the label and selects element 2 of index 25.
// "Volume 3D" finds Volume_3D by its shown name. "Style=7" picks an option by value, but 8 is past
// the last element. "Sizzle" is two edits from "Size" and gets a suggestion; "Sizzles" is three
// and gets only --list-params. Empty_Option has no labels: a ramp is a BadValue, and any value is
// OutOfRange.
const ParseCase kParseCases[] = {
    {"Number", "Size=0.08", ParamError::None, 1, 0.08f, ""},
    {"Label", "Style=Lens Dots", ParamError::None, 0, 5.0f, ""},
    {"LabelAnyCase", "style = lens dots", ParamError::None, 0, 5.0f, ""},
    {"LabelWithPercent", "Render_Scale=75%", ParamError::None, 25, 2.0f, ""},
    {"OptionByValue", "Style=7", ParamError::None, 0, 7.0f, ""},
    {"DisplayName", "Volume 3D=0.5", ParamError::None, 9, 0.5f, ""},
    // 0.99 parses to the same float as the range's end, so it is inside.
    {"RangeEndAsFloat", "Motion_Decay=0.99", ParamError::None, 14, 0.99f, ""},
    {"RampFrom", "Drift=0.2..1", ParamError::None, 8, 0.2f, ""},
    {"Keyframes", "Refract=0@0,2@1.5s,1@100%", ParamError::None, 2, 0.0f, ""},
    {"AboveRange", "Size=0.5", ParamError::OutOfRange, 0, 0, "runs from 0.005 to 0.2"},
    {"JustAboveRangeEnd", "Motion_Decay=0.991", ParamError::OutOfRange, 0, 0, "out of range"},
    {"Negative", "Drift=-0.1", ParamError::OutOfRange, 0, 0, "out of range"},
    {"OptionIndexTooHigh", "Style=8", ParamError::OutOfRange, 0, 0, "Lens Dots"},
    {"RampEndOutOfRange", "Drift=0..1.5", ParamError::OutOfRange, 0, 0, "out of range"},
    {"KeyOutOfRange", "Refract=0@0,3@1", ParamError::OutOfRange, 0, 0, "out of range"},
    {"UnknownLabel", "Style=Lens", ParamError::UnknownLabel, 0, 0, "\"Lens\" is not an option of Style"},
    {"UnknownKeyLabel", "Style=Hex@0,Glass@1", ParamError::UnknownLabel, 0, 0, "not an option"},
    {"UnknownName", "Drfit=1", ParamError::UnknownName, 0, 0, "unknown parameter \"Drfit\" (did you mean Drift?)"},
    {"UnknownNameFar", "Brightness=1", ParamError::UnknownName, 0, 0, "--list-params"},
    {"UnknownNameAnyCase", "DRFIT=1", ParamError::UnknownName, 0, 0, "(did you mean Drift?)"},
    {"UnknownNameTwoEdits", "Sizzle=1", ParamError::UnknownName, 0, 0, "(did you mean Size?)"},
    {"UnknownNameThreeEdits", "Sizzles=1", ParamError::UnknownName, 0, 0, "\"Sizzles\"; --list-params"},
    {"EmptyName", "=1", ParamError::UnknownName, 0, 0, "unknown parameter \"\""},
    {"NotANumber", "Size=big", ParamError::BadValue, 0, 0, "takes a number from 0.005 to 0.2"},
    {"NoEquals", "Size", ParamError::BadValue, 0, 0, "NAME=VALUE"},
    {"OptionRamp", "Style=0..7", ParamError::BadValue, 0, 0, "cannot ramp"},
    {"BadKeyTime", "Refract=0@0,2@soon", ParamError::BadValue, 0, 0, "VALUE@TIME"},
    {"NaN", "Size=nan", ParamError::BadValue, 0, 0, "takes a number"},
    {"OptionWithoutLabelsRamp", "Empty_Option=0..1", ParamError::BadValue, 0, 0, "Empty_Option is an option and cannot ramp"},
    {"OptionWithoutLabels", "Empty_Option=0", ParamError::OutOfRange, 0, 0, "its options are"},
};

// The name generator uses each row's label, so failures are reported as, for example,
// Cases/ParseSetting.ParsesOrExplains/AboveRange.
INSTANTIATE_TEST_SUITE_P(Cases, ParseSetting, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.label); });

// A setting, a clip length and a rate. expected holds one value for each frame from 0 to
// frameCount-1.
struct RampCase {
  const char* label;
  const char* text;
  int frameCount;
  double fps;
  std::vector<float> expected;  // one per frame
};

void PrintTo(const RampCase& c, std::ostream* os) { *os << c.text; }

class RampValues : public ::testing::TestWithParam<RampCase> {};

// valueAt gets the frame, the frame count and fps, so keys given in seconds, frames or percent of
// the clip can all be turned into frames.
TEST_P(RampValues, FollowTheClip) {
  const RampCase& c = GetParam();
  render::ParamSetting s;
  std::string message;
  ASSERT_EQ(render::parseSetting(c.text, params(), s, message), ParamError::None) << message;
  for (int f = 0; f < c.frameCount; ++f)
    // 1e-6: the interpolation runs in double and rounds once to float.
    EXPECT_NEAR(render::valueAt(s, f, c.frameCount, c.fps), c.expected[std::size_t(f)], 1e-6f) << "frame " << f;
}

// Worked numbers: "0..1" over 5 frames steps by 1/4 from the first frame to the last. In
// KeysInMixedUnits the keys sit at frames 1, 4 and 8, so frame 2 is 2*(1/3) and frame 6 is
// 2-(2/4)*1 = 1.5. Out-of-order keys are sorted by time, and after the last key the value holds.
// For OptionKeysStep, 50% of a 7-frame clip is frame 3 (half of last frame 6), where Blocks (2)
// begins.
const RampCase kRampCases[] = {
    {"Constant", "Drift=0.3", 3, 24.0, {0.3f, 0.3f, 0.3f}},
    {"RampFirstToLast", "Drift=0..1", 5, 24.0, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}},
    {"RampDown", "Refract=2..0", 3, 24.0, {2.0f, 1.0f, 0.0f}},
    // 1 s at 4 fps is frame 4; 100% is the last frame (8); held before the first key.
    {"KeysInMixedUnits", "Refract=0@1f,2@1s,1@100%", 9, 4.0, {0.0f, 0.0f, 2.0f / 3.0f, 4.0f / 3.0f, 2.0f, 1.75f, 1.5f, 1.25f, 1.0f}},
    {"KeysOutOfOrder", "Refract=1@4f,0@0f", 6, 10.0, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.0f}},
    // Options hold until the next key.
    {"OptionKeysStep", "Style=Fluted V@0,Hex@2f,Blocks@50%", 7, 24.0, {0.0f, 0.0f, 7.0f, 2.0f, 2.0f, 2.0f, 2.0f}},
    // A one-frame clip starts and ends on frame 0: it takes the first value.
    {"SingleFrameClip", "Drift=0.2..0.8", 1, 24.0, {0.2f}},
};

// Named by label, like the parse cases.
INSTANTIATE_TEST_SUITE_P(Cases, RampValues, ::testing::ValuesIn(kRampCases),
                         [](const auto& info) { return std::string(info.param.label); });

// shownName uses displayName when it is set, and otherwise the name with underscores shown as
// spaces.
TEST(ShownName, FallsBackToTheNameWithSpaces) {
  host::ParamInfo p = ranged(0, "Motion_Sens", 0, 1, 0);
  EXPECT_EQ(render::shownName(p), "Motion Sens");
  p.displayName = "Sensitivity";
  EXPECT_EQ(render::shownName(p), "Sensitivity");
}

}  // namespace
