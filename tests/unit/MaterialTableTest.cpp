// The debris material table and the choice of its row from "Material".
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "debris/MaterialTable.h"

namespace {

struct RowCase {
  const char* name;
  float material;
  std::int32_t defaultMaterial;
  int expected;
};

class MaterialRowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(MaterialRowTest, PicksRow) {
  const RowCase& c = GetParam();
  EXPECT_EQ(orv::debrisMaterialRow(c.material, c.defaultMaterial), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, MaterialRowTest,
    ::testing::Values(RowCase{"AutoGlassIsSolid", 1.0f, 1, 1}, RowCase{"AutoFollowsDefault", 1.0f, 7, 7},
                      RowCase{"AutoDefaultClampedHigh", 1.0f, 15, 9}, RowCase{"AutoDefaultClampedLow", 1.0f, -3, 0},
                      RowCase{"Fragment", 2.0f, 1, 0}, RowCase{"Water", 5.0f, 1, 3}, RowCase{"Digital", 11.0f, 1, 9},
                      RowCase{"BeyondElevenIsDigital", 12.0f, 1, 9}, RowCase{"FarBeyond", 400.0f, 1, 9},
                      // Values between labels round to the nearest, halves away from zero.
                      RowCase{"RoundsDown", 2.4f, 1, 0}, RowCase{"RoundsUp", 2.6f, 1, 1},
                      RowCase{"HalfToAuto", 0.5f, 4, 4}, RowCase{"HalfToFragment", 1.5f, 4, 0}),
    [](const ::testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

TEST(MaterialTable, RecordIsTwentyThreeFourByteFields) {
  static_assert(std::is_same_v<decltype(orv::DebrisMaterial::mShape), std::int32_t>);
  EXPECT_EQ(sizeof(orv::DebrisMaterial), 23u * 4u);
  EXPECT_EQ(offsetof(orv::DebrisMaterial, mShape), 18u * 4u);
  EXPECT_EQ(offsetof(orv::DebrisMaterial, mCollide), 22u * 4u);
}

// The table transcribed a second time, in the two-part layout it is
// documented in (simulation fields, then appearance fields), so a slip in
// either copy shows up. Values are exact decimal literals as floats.
struct SimRow {
  float mG, mTau, mInherit, mPop, mSpin, mLife, mSizeMin, mSizeMax, mSpawn, mDrip, mTurb, mSizeBy, mRest, mFric,
      mCollide;
};
struct LookRow {
  float mFlutA, mFlutW, mStretch, mExpand, mTwinkle, mAdditive, mQuant;
  std::int32_t mShape;
};

constexpr SimRow kSim[10] = {
    {0.03f, 0.3f, 2, 0.13f, 3.5f, 1.8f, 0.012f, 0.034f, 1, 0, 0, 0.3f, 0.25f, 0.4f, 1},
    {4.9f, 2.5f, 1.2f, 0.35f, 6, 2.2f, 0.012f, 0.03f, 1, 0, 0, 1, 0.45f, 0.3f, 1},
    {4.9f, 0.09f, 1.4f, 0.2f, 1.5f, 3, 0.016f, 0.032f, 1, 0, 0, 0.5f, 0.1f, 0.6f, 1},
    {4.9f, 1.5f, 1.3f, 0.45f, 0, 1.4f, 0.004f, 0.012f, 2.2f, 1, 0, -1, 0.05f, 0.25f, 1},
    {4.9f, 0.9f, 0.9f, 0.15f, 0, 1.6f, 0.008f, 0.022f, 1, 1, 0, -0.5f, 0, 0.9f, 1},
    {-0.9f, 0.45f, 0.8f, 0.1f, 0.8f, 2, 0.02f, 0.045f, 1.2f, 0, 0.25f, 1, 0, 0.05f, 1},
    {0, 0.35f, 0.7f, 0.08f, 0, 1, 0.006f, 0.016f, 1.6f, 0, 0.05f, 0, 0, 0, 0},
    {2.2f, 0.7f, 1.6f, 0.3f, 0, 0.9f, 0.004f, 0.01f, 2, 0, 0, -0.3f, 0.5f, 0.2f, 1},
    {4.9f, 0.22f, 1.1f, 0.15f, 0, 1.6f, 0.003f, 0.007f, 3, 0, 0.02f, 0, 0.2f, 0.5f, 1},
    {3, 0.6f, 1, 0.12f, 0, 1.2f, 0.008f, 0.02f, 1.2f, 0, 0, 0.5f, 0.3f, 0.3f, 1},
};
constexpr LookRow kLook[10] = {
    {0, 0, 0, 0, 0, 0, 0, 0},     {0, 0, 0, 0, 0, 0, 0, 1},      {0.28f, 5, 0, 0, 0, 0, 0, 2},
    {0, 0, 0.12f, 0, 0, 0, 0, 3}, {0, 0, 0.25f, 0, 0, 0, 0, 3},  {0, 0, 0, 2.2f, 0, 0.5f, 0, 4},
    {0, 0, 0, 0, 1, 1, 0, 5},     {0, 0, 0.35f, 0, 0.3f, 1, 0, 6}, {0, 0, 0.05f, 0, 0, 0, 0, 7},
    {0, 0, 0, 0, 0, 0, 1, 8},
};

TEST(MaterialTable, RowsHoldTheDocumentedValues) {
  for (int row = 0; row < orv::kDebrisMaterialCount; ++row) {
    SCOPED_TRACE(row);
    const orv::DebrisMaterial& m = orv::debrisMaterial(row);
    const SimRow& s = kSim[row];
    const LookRow& l = kLook[row];
    // Exact: both sides are the same decimal literals rounded to float.
    EXPECT_EQ(m.mG, s.mG);
    EXPECT_EQ(m.mTau, s.mTau);
    EXPECT_EQ(m.mInherit, s.mInherit);
    EXPECT_EQ(m.mPop, s.mPop);
    EXPECT_EQ(m.mSpin, s.mSpin);
    EXPECT_EQ(m.mLife, s.mLife);
    EXPECT_EQ(m.mSizeMin, s.mSizeMin);
    EXPECT_EQ(m.mSizeMax, s.mSizeMax);
    EXPECT_EQ(m.mSpawn, s.mSpawn);
    EXPECT_EQ(m.mDrip, s.mDrip);
    EXPECT_EQ(m.mTurb, s.mTurb);
    EXPECT_EQ(m.mSizeBy, s.mSizeBy);
    EXPECT_EQ(m.mRest, s.mRest);
    EXPECT_EQ(m.mFric, s.mFric);
    EXPECT_EQ(m.mCollide, s.mCollide);
    EXPECT_EQ(m.mFlutA, l.mFlutA);
    EXPECT_EQ(m.mFlutW, l.mFlutW);
    EXPECT_EQ(m.mStretch, l.mStretch);
    EXPECT_EQ(m.mExpand, l.mExpand);
    EXPECT_EQ(m.mTwinkle, l.mTwinkle);
    EXPECT_EQ(m.mAdditive, l.mAdditive);
    EXPECT_EQ(m.mQuant, l.mQuant);
    EXPECT_EQ(m.mShape, l.mShape);
  }
}

TEST(MaterialTable, NotableConsequencesHold) {
  const auto& solid = orv::debrisMaterial(1);
  // "Solid" falls at about 12 uv/s terminal speed for a middle-sized piece.
  EXPECT_NEAR(solid.mG * solid.mTau, 12.25f, 1e-5f);
  const auto& leaf = orv::debrisMaterial(2);
  EXPECT_NEAR(leaf.mG * leaf.mTau, 0.441f, 1e-5f);
  // "Fragment" and "Light" float (0 <= mG < 0.5); "Gas Fire" rises.
  for (int row : {0, 6}) EXPECT_TRUE(orv::debrisMaterial(row).mG >= 0.0f && orv::debrisMaterial(row).mG < 0.5f);
  EXPECT_LT(orv::debrisMaterial(5).mG, 0.0f);
  // "Light" never collides; only "Water" and "Viscous" drip.
  EXPECT_EQ(orv::debrisMaterial(6).mCollide, 0.0f);
  for (int row = 0; row < 10; ++row) EXPECT_EQ(orv::debrisMaterial(row).mDrip > 0.0f, row == 3 || row == 4) << row;
  // "Sand Dust" is the smallest and spawns three times the base rate.
  for (int row = 0; row < 10; ++row) EXPECT_GE(orv::debrisMaterial(row).mSizeMax, orv::debrisMaterial(8).mSizeMax);
  EXPECT_EQ(orv::debrisMaterial(8).mSpawn, 3.0f);
}

TEST(MaterialTable, OutOfRangeRowIsClamped) {
  EXPECT_EQ(&orv::debrisMaterial(-4), &orv::debrisMaterial(0));
  EXPECT_EQ(&orv::debrisMaterial(12), &orv::debrisMaterial(9));
}

}  // namespace
