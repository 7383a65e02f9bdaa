// The block of framework parameters appended after every effect's own.
#pragma once
#include <cstdint>

#include "kit/ffglqs/Plugin.h"

namespace orv {

struct CommonParameterResult {
  bool motionGroupAdded = false;  // the effect had no own "Motion_Sens"
};

// Appends the common parameters (motion group, Studio_3D when make3D, and
// Debris .. Render_Scale) in the host panel's groups "Motion", "Relief",
// "Debris", "Person" and "Output", and gives every parameter without a
// display name its name with spaces for underscores.
CommonParameterResult appendCommonParameters(ffglqs::Plugin& plugin, bool make3D, std::int32_t scopeKind);

}  // namespace orv
