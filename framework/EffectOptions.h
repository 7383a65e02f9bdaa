// The three choices an effect hands FinishEffect with its shader text, by
// name instead of bare numbers.
#pragma once
#include <cstdint>

namespace orv {

// Whether the effect offers the "Studio_3D" option (and FX_MAKE_3D is 1).
enum class Studio3D : bool { Off = false, Offered = true };

// The debris material row "Material" = "Auto" stands for, in the option's
// label order; values outside the table are clamped to it.
enum class DefaultMaterial : std::int32_t {
  Fragment = 0,
  Solid = 1,
  LeafPaper = 2,
  Water = 3,
  Viscous = 4,
  GasFire = 5,
  Light = 6,
  Sparks = 7,
  SandDust = 8,
  Digital = 9,
};

// Where "Scope" and "Mask_Source" start; any other value reads as PersonByAlpha.
enum class ScopeDefault : std::int32_t { PersonByAlpha = 0, PersonByLuma = 1, FullFrame = 2 };

}  // namespace orv
