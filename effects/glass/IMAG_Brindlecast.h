// The glass effect: the picture as seen through patterned glass.
#pragma once
#include "framework/FXBase.h"

class IMAG_Brindlecast : public FXBase {
 public:
  IMAG_Brindlecast();
  ~IMAG_Brindlecast() override;

  // Sends the drift, wrapped for the style (GlassDrift.h).
  void OnMainProgram(ffglex::FFGLShader& program) override;

 private:
  ffglqs::Param* style = nullptr;
  ffglqs::Param* size = nullptr;
  ffglqs::Param* drift = nullptr;
};
