// orv_live's preset text: what a saved preset holds, how hand-edited and
// foreign files read, and that saving then loading gives back every value
// bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "tools/PresetText.h"

namespace {

host::ParamInfo param(unsigned index, const char* name, FFUInt32 type, float lo, float hi, float def,
                      std::vector<std::string> labels = {}) {
  host::ParamInfo p;
  p.index = index;
  p.name = name;
  p.type = type;
  p.min = lo, p.max = hi, p.defaultValue = def;
  p.optionLabels = std::move(labels);
  for (std::size_t i = 0; i < p.optionLabels.size(); ++i) p.optionValues.push_back(float(i));
  return p;
}

const std::vector<host::ParamInfo>& params() {
  static const std::vector<host::ParamInfo> list = {
      param(0, "Style", FF_TYPE_OPTION, 0.0f, 1.0f, 0.0f, {"Fluted V", "Blocks", "Hex"}),
      param(1, "Size", FF_TYPE_STANDARD, 0.005f, 0.2f, 0.05f),
      param(2, "Tint", FF_TYPE_STANDARD, 0.0f, 1.0f, 0.12f),
      param(3, "Volume_3D", FF_TYPE_STANDARD, 0.0f, 1.0f, 0.0f),
      param(4, "Note", FF_TYPE_TEXT, 0.0f, 1.0f, 0.0f),
      param(5, "Flash", FF_TYPE_EVENT, 0.0f, 1.0f, 0.0f),
      // Another plugin's option that declares no elements.
      param(6, "Empty_Option", FF_TYPE_OPTION, 0.0f, 1.0f, 0.0f),
  };
  return list;
}

struct ReadCase {
  const char* label;
  const char* text;
  std::map<std::string, float> values;  // the last value read per name
  int refused;
  const char* inError;  // a piece of the first refusal
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.label; }

class PresetRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(PresetRead, TakesOrRefusesEachLine) {
  const ReadCase& c = GetParam();
  const preset::Read r = preset::read(c.text, params());
  std::map<std::string, float> got;
  for (const preset::Value& v : r.values) got[v.param->name] = v.value;
  EXPECT_EQ(got, c.values);  // exact: the texts hold short decimals and labels
  EXPECT_EQ(r.refused, c.refused) << r.firstError;
  EXPECT_NE(r.firstError.find(c.inError), std::string::npos) << r.firstError;
}

const ReadCase kReadCases[] = {
    {"Saved", "Style=Blocks\nSize=0.08\nTint=0.4\nVolume_3D=0\n",
     {{"Style", 1.0f}, {"Size", 0.08f}, {"Tint", 0.4f}, {"Volume_3D", 0.0f}}, 0, ""},
    {"WindowsLineEnds", "Size=0.08\r\nTint=0.4\r\n", {{"Size", 0.08f}, {"Tint", 0.4f}}, 0, ""},
    {"ByteOrderMark", "\xEF\xBB\xBFSize=0.08\n", {{"Size", 0.08f}}, 0, ""},
    {"NoFinalLineEnd", "Tint=0.4", {{"Tint", 0.4f}}, 0, ""},
    {"CommentsBlanksAndIndents", "# mine\n\n  # indented\n\t Tint = 0.4 \n", {{"Tint", 0.4f}}, 0, ""},
    {"ShownNameAnyCase", "volume 3d=1\n", {{"Volume_3D", 1.0f}}, 0, ""},
    {"LaterLineWins", "Tint=0.1\nTint=0.3\n", {{"Tint", 0.3f}}, 0, ""},
    {"RampStartsAtItsStart", "Tint=0.2..1\nStyle=Hex@0,Blocks@1\n", {{"Tint", 0.2f}, {"Style", 2.0f}}, 0, ""},
    {"BadLinesCountedFirstNamed", "Tint=0.4\nSize=9\nDrfit=1\n", {{"Tint", 0.4f}}, 2, "line 2: Size = 9 is out of range"},
    {"TextParameter", "Note=hello\n", {}, 1, "line 1: Note is a text parameter"},
    // Once a crash: a ramp on an option without labels looked up its first label.
    {"RampOnOptionWithoutLabels", "Empty_Option=0..1\n", {}, 1, "cannot ramp"},
    {"Empty", "", {}, 0, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, PresetRead, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The written text itself: options by label, numbers in the fewest digits
// that read back exactly, the types a preset cannot hold left out.
TEST(PresetWrite, OneLinePerSettableParameter) {
  const std::map<std::string, float> values = {{"Style", 2.0f}, {"Size", 0.08f}, {"Tint", 0.4f}, {"Volume_3D", 1.0f}};
  const std::string text =
      preset::write(params(), [&](const host::ParamInfo& p) { return values.count(p.name) ? values.at(p.name) : 0.0f; });
  // Empty_Option has no value a preset could name.
  EXPECT_EQ(text, "Style=Hex\nSize=0.08\nTint=0.4\nVolume_3D=1\n");
}

// Values six significant digits do not pin down (%g wrote 0.123457, 0.2 and
// 1 for the first, second and last, which load as other floats).
TEST(PresetWrite, ReadsBackBitForBit) {
  const float kValues[] = {0.123456789f, std::nextafter(0.2f, 0.0f), 0.005f, 1e-7f, std::nextafter(1.0f, 0.0f)};
  for (const float v : kValues) {
    const std::string text = preset::write({params()[1], params()[2]}, [&](const host::ParamInfo& p) {
      return p.name == "Size" ? std::clamp(v, 0.005f, 0.2f) : v;
    });
    const preset::Read r = preset::read(text, params());
    EXPECT_EQ(r.refused, 0) << text << r.firstError;
    ASSERT_EQ(r.values.size(), 2u) << text;
    EXPECT_EQ(r.values[0].value, std::clamp(v, 0.005f, 0.2f)) << text;
    EXPECT_EQ(r.values[1].value, v) << text;
  }
}

}  // namespace
