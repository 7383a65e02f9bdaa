// The glass effect: the picture as seen through patterned glass.
#pragma once
#include "effects/glass/GlassDrift.h"
#include "framework/FXBase.h"

class IMAG_Brindlecast : public FXBase {
 public:
  IMAG_Brindlecast();
  ~IMAG_Brindlecast() override;

  // Moves the drift on by this frame's step and sends it, wrapped for the style (GlassDrift.h).
  void OnMainProgram(ffglex::FFGLShader& program) override;

 private:
  ffglqs::Param* style = nullptr;
  ffglqs::Param* size = nullptr;
  ffglqs::Param* drift = nullptr;
  orv::GlassDriftTrack driftTrack;  // CPU only: it carries on across a new GL context
};
