// The plugin as a host sees it: identity records, the parameter table,
// capabilities, lifecycle and failure answers, all through plugMain.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "GLTestSupport.h"
#include "PluginLibraryFixture.h"

namespace {

FFUInt32 bits(float f) {
  FFUInt32 b;
  std::memcpy(&b, &f, 4);
  return b;
}
float fromBits(FFUInt32 b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

class PluginInterface : public orvtest::InitialisedPluginTest {};

TEST_F(PluginInterface, InfoRecordsAreExact) {
  const PluginInfoStruct* info = lib->info();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->APIMajorVersion, 2u);
  EXPECT_EQ(info->APIMinorVersion, 1u);
  EXPECT_EQ(std::memcmp(info->PluginUniqueID, "Q2T9", 4), 0);
  const char name[16] = {'O', 'r', 'v', ' ', 'B', 'r', 'i', 'n', 'd', 'l', 'e', 'c', 'a', 's', 't', '\0'};
  EXPECT_EQ(std::memcmp(info->PluginName, name, 16), 0);
  EXPECT_EQ(info->PluginType, FFUInt32(FF_EFFECT));

  const PluginExtendedInfoStruct* ext = lib->extendedInfo();
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->PluginMajorVersion, 1u);
  EXPECT_EQ(ext->PluginMinorVersion, 0u);
  ASSERT_NE(ext->Description, nullptr);
  ASSERT_NE(ext->About, nullptr);
  EXPECT_STREQ(ext->Description, "");
  EXPECT_STREQ(ext->About, "");
  EXPECT_EQ(ext->FreeFrameExtendedDataSize, 0u);
  EXPECT_EQ(ext->FreeFrameExtendedDataBlock, nullptr);
}

struct ExpectedParam {
  const char* name;
  const char* display;
  FFUInt32 type;
  float min, max, def;
  std::vector<std::string> labels;
};

TEST_F(PluginInterface, TwentySixParametersInOrder) {
  const std::vector<std::string> styles = {"Fluted V", "Fluted H", "Blocks",    "Pixel",
                                           "Diamond",  "Lens Dots", "Wave", "Hex"};
  const std::vector<std::string> materials = {"None",  "Auto",     "Fragment", "Solid",  "Leaf Paper", "Water",
                                              "Viscous", "Gas Fire", "Light",  "Sparks", "Sand Dust",  "Digital"};
  const std::vector<ExpectedParam> expected = {
      {"Style", "Style", FF_TYPE_OPTION, 0, 1, 0, styles},
      {"Size", "Size", FF_TYPE_STANDARD, 0.005f, 0.2f, 0.05f, {}},
      {"Refract", "Refract", FF_TYPE_STANDARD, 0, 2, 1, {}},
      {"Magnify", "Magnify", FF_TYPE_STANDARD, 0, 1, 0.35f, {}},
      {"Edges", "Edges", FF_TYPE_STANDARD, 0, 1, 0.6f, {}},
      {"Frost", "Frost", FF_TYPE_STANDARD, 0, 1, 0.15f, {}},
      {"Chroma", "Chroma", FF_TYPE_STANDARD, 0, 1, 0.3f, {}},
      {"Tint", "Tint", FF_TYPE_STANDARD, 0, 1, 0.12f, {}},
      {"Drift", "Drift", FF_TYPE_STANDARD, 0, 1, 0, {}},
      {"Volume_3D", "Volume 3D", FF_TYPE_STANDARD, 0, 1, 0, {}},
      {"Mix", "Mix", FF_TYPE_STANDARD, 0, 1, 1, {}},
      {"Motion_Mode", "Motion Mode", FF_TYPE_OPTION, 0, 1, 0, {"No Motion", "Motion"}},
      {"Motion", "Motion", FF_TYPE_STANDARD, 0, 1, 1, {}},
      {"Motion_Sens", "Motion Sens", FF_TYPE_STANDARD, 0, 1, 0.6f, {}},
      {"Motion_Decay", "Motion Decay", FF_TYPE_STANDARD, 0, 0.99f, 0.92f, {}},
      {"Studio_3D", "Studio 3D", FF_TYPE_STANDARD, 0, 1, 0, {}},
      {"Debris", "Debris", FF_TYPE_STANDARD, 0, 1, 0.35f, {}},
      {"Collide", "Collide", FF_TYPE_STANDARD, 0, 1, 1, {}},
      {"Ground", "Ground", FF_TYPE_STANDARD, 0, 1, 1, {}},
      {"Material", "Material", FF_TYPE_OPTION, 0, 1, 0, materials},
      {"Edge_Smooth", "Edge Smooth", FF_TYPE_STANDARD, 0, 1, 0.8f, {}},
      {"Inertia", "Inertia", FF_TYPE_STANDARD, 0, 2, 1, {}},
      {"Scope", "Scope", FF_TYPE_OPTION, 0, 1, 0, {"Full Frame", "Person"}},
      {"Mask_Source", "Mask Source", FF_TYPE_OPTION, 0, 1, 0, {"Alpha (OrvAlpha)", "Luma Key"}},
      {"Luma_Key", "Luma Key", FF_TYPE_STANDARD, 0, 1, 0.12f, {}},
      {"Render_Scale", "Render Scale", FF_TYPE_OPTION, 0, 1, 0, {"Auto", "Full", "75%", "50%"}},
  };
  const std::vector<host::ParamInfo> params = lib->parameters();
  ASSERT_EQ(params.size(), expected.size());

  auto instance = host::PluginInstance::create(*lib, 32, 32);
  ASSERT_TRUE(instance);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const ExpectedParam& e = expected[i];
    const host::ParamInfo& p = params[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(p.name, e.name);
    EXPECT_EQ(p.type, e.type);
    EXPECT_EQ(p.defaultValue, e.def);  // exact: the single-precision literal
    EXPECT_EQ(p.optionLabels, e.labels);
    if (e.type == FF_TYPE_STANDARD) {
      EXPECT_EQ(p.min, e.min);
      EXPECT_EQ(p.max, e.max);
    }
    for (std::size_t k = 0; k < p.optionValues.size(); ++k) EXPECT_EQ(p.optionValues[k], float(k));
    // The display name comes through the host-buffer protocol, without a NUL.
    char buffer[64];
    std::memset(buffer, 0, sizeof buffer);
    GetStringStruct req{FFUInt32(i), {buffer, 63}};
    EXPECT_EQ(lib->callPointer(FF_GET_PARAM_DISPLAY_NAME, &req, instance->id()).UIntValue, FF_SUCCESS);
    EXPECT_STREQ(buffer, e.display);
    // A fresh instance holds the defaults.
    EXPECT_EQ(fromBits(lib->callUInt(FF_GET_PARAMETER, FFUInt32(i), instance->id()).UIntValue), e.def);
  }
}

// Codes 50 and 51 for every parameter, each into buffers longer than the
// text, exactly as long and one byte long: the text's first maxToWrite bytes
// and not one byte more (no NUL). Prints the answers, as a host reads them.
TEST_F(PluginInterface, GroupsAndDisplayNamesKeepTheBufferProtocol) {
  // The host panel's sections: runs of consecutive parameters.
  const std::pair<const char*, int> kRuns[] = {{"Glass", 9},  {"Light and Mix", 2}, {"Motion", 4}, {"Relief", 1},
                                               {"Debris", 4}, {"Person", 5},        {"Output", 1}};
  std::vector<std::string> groups;
  for (const auto& [group, count] : kRuns) groups.insert(groups.end(), std::size_t(count), group);
  auto instance = host::PluginInstance::create(*lib, 32, 32);
  ASSERT_TRUE(instance);
  const std::vector<host::ParamInfo> params = lib->parameters();
  ASSERT_EQ(params.size(), groups.size());
  std::printf("code 50 (FF_GET_PARAM_GROUP) and 51 (FF_GET_PARAM_DISPLAY_NAME) through plugMain\n");
  for (FFUInt32 i = 0; i < params.size(); ++i) {
    std::string display = params[i].name;
    for (char& c : display) c = c == '_' ? ' ' : c;
    std::string answers[2];
    for (const FFUInt32 code : {FFUInt32(FF_GET_PARAM_GROUP), FFUInt32(FF_GET_PARAM_DISPLAY_NAME)}) {
      const std::string& want = code == FF_GET_PARAM_GROUP ? groups[i] : display;
      const FFInstanceID id = code == FF_GET_PARAM_GROUP ? nullptr : instance->id();
      for (const FFUInt32 size : {FFUInt32(want.size() + 8), FFUInt32(want.size()), 1u}) {
        char buffer[64];
        std::memset(buffer, '#', sizeof buffer);
        GetStringStruct req{i, {buffer, size}};
        ASSERT_EQ(lib->callPointer(code, &req, id).UIntValue, FF_SUCCESS) << code << " " << params[i].name;
        const std::size_t n = std::min<std::size_t>(size, want.size());
        EXPECT_EQ(std::string(buffer, n), want.substr(0, n)) << code << " " << params[i].name << " into " << size;
        EXPECT_EQ(std::string(buffer + n, sizeof buffer - n), std::string(sizeof buffer - n, '#'))
            << code << " " << params[i].name << " wrote beyond " << n << " bytes into " << size;
        if (size > want.size()) answers[code == FF_GET_PARAM_DISPLAY_NAME] = std::string(buffer, n);
      }
    }
    std::printf("  %2u %-13s  50 -> \"%s\"%*s  51 -> \"%s\"\n", unsigned(i), params[i].name.c_str(),
                answers[0].c_str(), int(14 - answers[0].size()), "", answers[1].c_str());
  }
}

TEST_F(PluginInterface, OptionValuesOutsideTheLabelsStoreZero) {
  auto instance = host::PluginInstance::create(*lib, 32, 32);
  ASSERT_TRUE(instance);
  struct Case {
    const char* name;
    float set;
    float stored;
  } cases[] = {
      {"Material", 14.0f, 0.0f},      {"Material", 11.0f, 11.0f}, {"Material", 11.9f, 11.9f},
      {"Style", 8.0f, 0.0f},          {"Style", 7.0f, 7.0f},      {"Render_Scale", 2.0f, 2.0f},
      {"Render_Scale", 4.0f, 0.0f},   {"Style", -2.0f, 0.0f},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(instance->setParam(c.name, c.set));
    EXPECT_EQ(instance->param(c.name), c.stored) << c.name << " " << c.set;
  }
  // "Render_Scale" 2 is the "75%" choice.
  ASSERT_TRUE(instance->setParam("Render_Scale", 2.0f));
  const int index = lib->paramIndex("Render_Scale");
  FFMixed text = lib->callUInt(FF_GET_PARAMETER_DISPLAY, FFUInt32(index), instance->id());
  ASSERT_FALSE(host::failedPointer(text));
  EXPECT_STREQ(static_cast<const char*>(text.PointerValue), "75%");
  // Ranged parameters keep exactly what the host sets, even outside the range.
  ASSERT_TRUE(instance->setParam("Size", 7.5f));
  EXPECT_EQ(instance->param("Size"), 7.5f);
}

TEST_F(PluginInterface, CapabilitiesAndInputStatus) {
  struct Case {
    FFUInt32 cap, answer;
  } cases[] = {{FF_CAP_MINIMUM_INPUT_FRAMES, 1},
               {FF_CAP_MAXIMUM_INPUT_FRAMES, 1},
               {FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION, 0},
               {FF_CAP_SET_TIME, 1},
               {FF_CAP_PROCESSOPENGL, 0},
               {999, 0}};
  for (const Case& c : cases) EXPECT_EQ(lib->callUInt(FF_GET_PLUGIN_CAPS, c.cap).UIntValue, c.answer) << c.cap;
  auto instance = host::PluginInstance::create(*lib, 16, 16);
  ASSERT_TRUE(instance);
  EXPECT_EQ(lib->callUInt(FF_GET_INPUT_STATUS, 0, instance->id()).UIntValue, FF_INPUT_INUSE);
  EXPECT_EQ(lib->callUInt(FF_GET_INPUT_STATUS, 1, instance->id()).UIntValue, FF_FAIL);
  EXPECT_EQ(lib->callUInt(FF_ENABLE_PLUGIN_CAP, FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION, instance->id()).UIntValue,
            FF_FAIL);
}

TEST_F(PluginInterface, BadCallsGetTheFailureAnswer) {
  auto instance = host::PluginInstance::create(*lib, 16, 16);
  ASSERT_TRUE(instance);
  void* bogus = reinterpret_cast<void*>(std::uintptr_t(0x1000));
  EXPECT_EQ(lib->callUInt(FF_INITIALISE, 0).UIntValue, FF_FAIL);  // 1.x hosts are refused
  EXPECT_EQ(lib->callUInt(FF_PROCESSFRAME, 0).UIntValue, FF_FAIL);
  EXPECT_EQ(lib->callUInt(99, 0).UIntValue, FF_FAIL);
  EXPECT_EQ(lib->callPointer(FF_PROCESS_OPENGL, nullptr, instance->id()).UIntValue, FF_FAIL);
  EXPECT_EQ(lib->callPointer(FF_SET_TIME, nullptr, instance->id()).UIntValue, FF_FAIL);
  EXPECT_EQ(lib->callPointer(FF_SET_PARAMETER, nullptr, instance->id()).UIntValue, FF_FAIL);
  EXPECT_EQ(lib->callPointer(FF_SET_BEATINFO, nullptr, instance->id()).UIntValue, FF_FAIL);
  EXPECT_EQ(lib->callPointer(FF_GET_RANGE, nullptr).UIntValue, FF_FAIL);
  EXPECT_EQ(lib->callPointer(FF_INSTANTIATE_GL, nullptr).UIntValue, FF_FAIL);
  double t = 1.0;
  EXPECT_EQ(lib->callPointer(FF_SET_TIME, &t, nullptr).UIntValue, FF_FAIL);
  EXPECT_EQ(lib->callPointer(FF_SET_TIME, &t, bogus).UIntValue, FF_FAIL);  // not a live instance
  EXPECT_EQ(lib->callUInt(FF_DEINSTANTIATE_GL, 0, bogus).UIntValue, FF_FAIL);
  EXPECT_TRUE(host::failedPointer(lib->callUInt(FF_GET_PARAMETER_DISPLAY, 0, nullptr)));
  EXPECT_EQ(lib->callUInt(FF_GET_PARAMETER_NAME, 26).PointerValue, nullptr);
  EXPECT_EQ(lib->callUInt(FF_GET_PARAMETER_DEFAULT, 26).UIntValue, FF_FAIL);
  EXPECT_EQ(lib->callUInt(FF_GET_PARAMETER_TYPE, 26).UIntValue, FF_FAIL);
  EXPECT_EQ(lib->callUInt(FF_GET_PARAMETER, 26, instance->id()).UIntValue, FF_FAIL);
  SetParameterStruct set{26, {}};
  set.NewParameterValue.UIntValue = bits(1.0f);
  EXPECT_EQ(lib->callPointer(FF_SET_PARAMETER, &set, instance->id()).UIntValue, FF_FAIL);
  GetParameterElementNameStruct el{0, 8};
  EXPECT_EQ(lib->callPointer(FF_GET_PARAMETER_ELEMENT_NAME, &el).PointerValue, nullptr);
  // The short name is a real string (some hosts read it unchecked), never the failure bit pattern.
  const FFMixed shortName = lib->callUInt(FF_GET_PLUGIN_SHORT_NAME, 0);
  ASSERT_FALSE(host::failedPointer(shortName));
  EXPECT_STREQ(static_cast<const char*>(shortName.PointerValue), "Orv Brindlecast");
}

TEST_F(PluginInterface, FrameWithoutInputFailsAndDrawsNothing) {
  auto instance = host::PluginInstance::create(*lib, 16, 16);
  ASSERT_TRUE(instance);
  auto target = host::RenderTarget::create(16, 16);
  target->clear(0.25f, 0.5f, 0.75f, 1.0f);
  EXPECT_EQ(instance->process(nullptr, *target), FF_FAIL);
  for (float v : target->readFloats()) ASSERT_TRUE(v == 0.25f || v == 0.5f || v == 0.75f || v == 1.0f);
  // The next frame with an input runs normally.
  auto input = host::makeInputTexture(16, 16, std::vector<float>(16 * 16 * 4, 1.0f));
  EXPECT_EQ(instance->process(&input, *target), FF_SUCCESS);
  host::deleteInputTexture(input);
}

TEST_F(PluginInterface, LifecycleAcrossContexts) {
  const int w = 32, h = 16;
  std::vector<float> picture(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = (i % 4 == 3) ? 1.0f : float(i % 13) / 13.0f;

  auto render = [&]() {
    auto instance = host::PluginInstance::create(*lib, w, h);
    EXPECT_TRUE(instance);
    if (!instance) return std::vector<float>{};
    instance->setParam("Frost", 0.0f);  // frost jitter depends only on the pixel; keep it off anyway
    instance->setOption("Motion_Mode", "No Motion");
    auto input = host::makeInputTexture(w, h, picture);
    auto target = host::RenderTarget::create(w, h);
    for (int i = 0; i < 3; ++i) {
      instance->setTime(i / 60.0);
      EXPECT_EQ(instance->process(&input, *target), FF_SUCCESS);
    }
    std::vector<float> out = target->readFloats();
    instance.reset();
    host::deleteInputTexture(input);
    return out;
  };
  const std::vector<float> first = render();
  // Deinstantiate, then instantiate again on a brand-new context.
  context.reset();
  std::string error;
  context = host::GLContext::create(4, 1, &error);
  ASSERT_TRUE(context) << error;
  const std::vector<float> second = render();
  ASSERT_EQ(first.size(), second.size());
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_NEAR(first[i], second[i], 1e-6f) << i;
}

}  // namespace
