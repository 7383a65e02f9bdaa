// The numbers the debris host code and shaders share: what the compiled GLSL
// sees must be what the C++ side uses, and both what the design fixes.
#include <cstring>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DebrisTestUtil.h"
#include "framework/DebrisRenderText.h"
#include "framework/ShaderPieces.h"

namespace {

using debristest::State;

struct Expected {
  const char* name;
  int value;
};

// From the design, not from the header: 96 pieces, a 12 x 8 atlas of 32-texel
// tiles, 24 pieces per bin channel, shapes 0 to 8.
const std::vector<Expected> kExpected = {
    {"DEBRIS_PIECES", 96}, {"DEBRIS_ATLAS_COLUMNS", 12}, {"DEBRIS_ATLAS_ROWS", 8}, {"DEBRIS_BIN_WORD_PIECES", 24},
    {"SHAPE_CHIP", 0},     {"SHAPE_SHARD", 1},           {"SHAPE_LEAF", 2},        {"SHAPE_DROPLET", 3},
    {"SHAPE_CLOUD", 4},    {"SHAPE_GLINT", 5},           {"SHAPE_SPARK", 6},       {"SHAPE_GRAIN", 7},
    {"SHAPE_PIXEL_BLOCK", 8},
};

const orv::GlslConstant* cppConstant(const char* name) {
  for (const orv::GlslConstant& c : orv::kDebrisGlslConstants)
    if (std::strcmp(c.name, name) == 0) return &c;
  return nullptr;
}

TEST(DebrisConstants, CppSideHoldsTheDesignValues) {
  EXPECT_EQ(std::size(orv::kDebrisGlslConstants), kExpected.size());
  for (const Expected& e : kExpected) {
    const orv::GlslConstant* c = cppConstant(e.name);
    ASSERT_NE(c, nullptr) << e.name;
    EXPECT_EQ(c->value, e.value) << e.name;
  }
  const struct {
    orv::DebrisShape shape;
    const char* name;
  } shapes[] = {{orv::DebrisShape::Chip, "SHAPE_CHIP"},       {orv::DebrisShape::Shard, "SHAPE_SHARD"},
                {orv::DebrisShape::Leaf, "SHAPE_LEAF"},       {orv::DebrisShape::Droplet, "SHAPE_DROPLET"},
                {orv::DebrisShape::Cloud, "SHAPE_CLOUD"},     {orv::DebrisShape::Glint, "SHAPE_GLINT"},
                {orv::DebrisShape::Spark, "SHAPE_SPARK"},     {orv::DebrisShape::Grain, "SHAPE_GRAIN"},
                {orv::DebrisShape::PixelBlock, "SHAPE_PIXEL_BLOCK"}};
  EXPECT_EQ(int(std::size(shapes)), orv::kDebrisShapeCount);
  for (const auto& s : shapes) {
    ASSERT_NE(cppConstant(s.name), nullptr) << s.name;
    EXPECT_EQ(int(s.shape), cppConstant(s.name)->value) << s.name;
  }
  EXPECT_EQ(orv::kDebrisAtlasWidth, 384);
  EXPECT_EQ(orv::kDebrisAtlasHeight, 256);
}

class DebrisConstantsGLTest : public orvtest::GLTest {
 protected:
  void TearDown() override {
    for (GLuint t : textures) orvtest::deleteTexture(t);
    orvtest::GLTest::TearDown();
  }
  GLuint texture(int w, int h, const std::vector<float>& px) {
    textures.push_back(orvtest::makeTexture(w, h, px, GL_RGBA32F, GL_NEAREST));
    return textures.back();
  }
  std::vector<GLuint> textures;
};

// Pixel x of a probe program compiled with the debris defines writes the
// value of the x-th name.
TEST_F(DebrisConstantsGLTest, CompiledGlslSeesEveryNameWithTheDesignValue) {
  std::string probe = "#version 410 core\nout vec4 fragColor;\nvoid main()\n{\n  int x = int(gl_FragCoord.x);\n"
                      "  int v = -1;\n";
  for (std::size_t i = 0; i < kExpected.size(); ++i)
    probe += "  if (x == " + std::to_string(i) + ") v = " + kExpected[i].name + ";\n";
  probe += "  fragColor = vec4(float(v), 0.0, 0.0, 1.0);\n}\n";
  orvtest::PassRunner pass(orv::pieces::programFile("probe", probe, orv::debrisDefines()));
  ASSERT_TRUE(pass.ok()) << pass.log();
  const int n = int(kExpected.size());
  const std::vector<float> out = pass.run(n, 1);
  for (int i = 0; i < n; ++i) {
    const Expected& e = kExpected[std::size_t(i)];
    EXPECT_EQ(orvtest::px(out, n, i, 0)[0], float(e.value)) << e.name;
  }
}

TEST(DebrisConstants, EveryDebrisProgramGetsTheDefinesAndNamesItsShapes) {
  const orv::DebrisPass passes[] = {orv::DebrisPass::Sim, orv::DebrisPass::Atlas, orv::DebrisPass::Bin,
                                    orv::DebrisPass::Render};
  for (orv::DebrisPass p : passes) {
    const std::string& text = orv::debrisProgramText(p);
    EXPECT_EQ(text.rfind("#version 410 core\n// --- debris/DebrisConstants.h\n#define DEBRIS_PIECES 96\n", 0), 0u)
        << text.substr(0, 200);
  }
  // No shape compared by its bare number.
  const std::string& render = orv::debrisProgramText(orv::DebrisPass::Render);
  EXPECT_FALSE(std::regex_search(render, std::regex(R"(mShape\s*[!=]=\s*[0-9])")));
  EXPECT_NE(render.find("mShape == SHAPE_PIXEL_BLOCK"), std::string::npos);
}

// The real atlas program with only the last piece spawned: the picture lands
// in column 11, row 7 (x >= 352, y >= 224) and nowhere else.
TEST_F(DebrisConstantsGLTest, AtlasPutsTheLastPieceInTheLastTile) {
  orvtest::PassRunner atlas(orv::debrisProgramText(orv::DebrisPass::Atlas));
  ASSERT_TRUE(atlas.ok()) << atlas.log();
  State s{};
  s[95].x = 0.5f;
  s[95].y = 0.5f;
  s[95].size = 0.05f;
  s[95].spawned = 1.0f;
  atlas.texture("fxTex", 0, texture(4, 4, orvtest::solid(4, 4, 0.25f, 0.5f, 0.75f, 1.0f)))
      .texture("prevAtlas", 1, texture(384, 256, std::vector<float>(384 * 256 * 4, 0.0f)))
      .texture("s0Tex", 2, texture(96, 1, debristest::stageData(s, 0)))
      .texture("s2Tex", 3, texture(96, 1, debristest::stageData(s, 2)))
      .set("aspect", 1.0f);
  const std::vector<float> out = atlas.run(384, 256);
  int wrong = 0;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 384; ++x) {
      const bool last = x >= 352 && y >= 224;
      const float* o = orvtest::px(out, 384, x, y);
      const float want[4] = {last ? 0.25f : 0.0f, last ? 0.5f : 0.0f, last ? 0.75f : 0.0f, last ? 1.0f : 0.0f};
      for (int c = 0; c < 4; ++c)
        if (o[c] != want[c] && ++wrong <= 5) ADD_FAILURE() << x << "," << y << " channel " << c << ": " << o[c];
    }
  EXPECT_EQ(wrong, 0);
}

// The real binning program with pieces 0 and 95 covering the view: every
// tile lists piece 0 as bit 0 of the first channel and piece 95 as bit 23
// of the fourth.
TEST_F(DebrisConstantsGLTest, BinsListTheFirstAndLastPieceInTheirWords) {
  orvtest::PassRunner bins(orv::debrisProgramText(orv::DebrisPass::Bin));
  ASSERT_TRUE(bins.ok()) << bins.log();
  State s{};
  for (int i : {0, 95}) {
    s[std::size_t(i)].x = 0.5f;
    s[std::size_t(i)].y = 0.5f;
    s[std::size_t(i)].life = 1.0f;
    s[std::size_t(i)].size = 0.5f;
  }
  for (int k = 0; k < 4; ++k)
    bins.texture(("s" + std::to_string(k) + "Tex").c_str(), k, texture(96, 1, debristest::stageData(s, k)));
  bins.set("lastDt", 1.0f / 30.0f)
      .set("aspect", 1.0f)
      .set("mStretch", 0.0f)
      .set("mExpand", 0.0f)
      .set("mFlutA", 0.0f)
      .set("viewSize", 16.0f, 16.0f)
      .set("binTile", 8.0f);
  const std::vector<float> out = bins.run(2, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      const float* o = orvtest::px(out, 2, x, y);
      EXPECT_EQ(o[0], 1.0f) << x << "," << y;
      EXPECT_EQ(o[1], 0.0f) << x << "," << y;
      EXPECT_EQ(o[2], 0.0f) << x << "," << y;
      EXPECT_EQ(o[3], 8388608.0f) << x << "," << y;
    }
}

}  // namespace
