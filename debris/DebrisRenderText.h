// The debris render program's text with a material's shape written in as a
// constant, so the compiler drops the shapes that material never draws. SIMD
// rasterisers otherwise run every shape's branch for each covered pixel.
#pragma once
#include <string>

namespace orv {

// Shapes 0 to 7, and 8 for the pixel block, which also takes any other value.
inline constexpr int kDebrisShapeCount = 9;

int debrisShapeIndex(int shape);

// The render text with `mShape` a constant of debrisShapeIndex(shape).
std::string debrisRenderText(int shape);

}  // namespace orv
