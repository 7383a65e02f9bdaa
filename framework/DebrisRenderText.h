// The debris programs' texts: each shader file with the debris constants
// defined after its #version line. The render text can also have a
// material's shape written in as a constant, so the compiler drops the shapes
// that material never draws. SIMD rasterisers otherwise run every shape's
// branch for each covered pixel.
#pragma once
#include <string>

#include "debris/DebrisConstants.h"

namespace orv {

enum class DebrisPass { Sim, Atlas, Bin, Render };

// The #define lines of kDebrisGlslConstants, after a line naming their home.
const std::string& debrisDefines();

// The pass's program text, built once.
const std::string& debrisProgramText(DebrisPass pass);

// Shapes 0 to 7, and 8 for the pixel block, which also takes any other value.
int debrisShapeIndex(int shape);

// The render text with `mShape` a constant of debrisShapeIndex(shape).
std::string debrisRenderText(int shape);

}  // namespace orv
