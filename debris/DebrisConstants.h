// Numbers the debris host code and the debris shaders must agree on. Each
// has its home here; the shaders get them as #defines under the GLSL names
// of kDebrisGlslConstants, written after their #version line.
#pragma once
#include <cstdint>

namespace orv {

// Pieces, one texel each in the 1-row state targets.
inline constexpr int kDebrisPieces = 96;
// The atlas: one square tile per piece, piece i in column i mod columns and
// row i div columns.
inline constexpr int kDebrisAtlasColumns = 12;
inline constexpr int kDebrisAtlasRows = 8;
inline constexpr int kDebrisAtlasTile = 32;  // texels per side
inline constexpr int kDebrisAtlasWidth = kDebrisAtlasColumns * kDebrisAtlasTile;
inline constexpr int kDebrisAtlasHeight = kDebrisAtlasRows * kDebrisAtlasTile;
// Pieces per channel of a bin texel: a set bit per piece, kept as a whole
// number below 2^24 so a float holds it exactly.
inline constexpr int kDebrisBinWordPieces = 24;

static_assert(kDebrisAtlasColumns * kDebrisAtlasRows == kDebrisPieces, "one atlas tile per piece");
static_assert(kDebrisBinWordPieces <= 24, "bin words must stay exact in a float");
static_assert(4 * kDebrisBinWordPieces >= kDebrisPieces, "four bin channels hold every piece");
// The render pass keeps the pieces reaching a pixel in a uvec3 bit set.
static_assert(kDebrisPieces <= 3 * 32, "the render pass's reach set holds 96 pieces");

// A material's drawing style (its mShape). Any value past the last draws
// as a pixel block.
enum class DebrisShape : std::int32_t {
  Chip = 0,        // irregular chip
  Shard = 1,       // polygon shard
  Leaf = 2,        // leaf
  Droplet = 3,     // droplet
  Cloud = 4,       // cloud
  Glint = 5,       // glint
  Spark = 6,       // spark streak
  Grain = 7,       // grain
  PixelBlock = 8,  // pixel block
};
inline constexpr int kDebrisShapeCount = 9;

struct GlslConstant {
  const char* name;
  int value;
};

// Everything above the shaders use, by the name they use it under.
inline constexpr GlslConstant kDebrisGlslConstants[] = {
    {"DEBRIS_PIECES", kDebrisPieces},
    {"DEBRIS_ATLAS_COLUMNS", kDebrisAtlasColumns},
    {"DEBRIS_ATLAS_ROWS", kDebrisAtlasRows},
    {"DEBRIS_BIN_WORD_PIECES", kDebrisBinWordPieces},
    {"SHAPE_CHIP", int(DebrisShape::Chip)},
    {"SHAPE_SHARD", int(DebrisShape::Shard)},
    {"SHAPE_LEAF", int(DebrisShape::Leaf)},
    {"SHAPE_DROPLET", int(DebrisShape::Droplet)},
    {"SHAPE_CLOUD", int(DebrisShape::Cloud)},
    {"SHAPE_GLINT", int(DebrisShape::Glint)},
    {"SHAPE_SPARK", int(DebrisShape::Spark)},
    {"SHAPE_GRAIN", int(DebrisShape::Grain)},
    {"SHAPE_PIXEL_BLOCK", int(DebrisShape::PixelBlock)},
};

}  // namespace orv
