// A small effect built the way a new one is: this folder, one CMake line.
// Maps the picture's luma onto a two-colour ramp.
#pragma once
#include "framework/FXBase.h"

class OrvDuotone : public FXBase {
 public:
  OrvDuotone();
};
