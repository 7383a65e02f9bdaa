// The glass effect: the picture as seen through patterned glass.
#pragma once
#include "framework/FXBase.h"

class IMAG_Brindlecast : public FXBase {
 public:
  IMAG_Brindlecast();
  ~IMAG_Brindlecast() override;
};
