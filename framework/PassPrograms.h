// The fragment texts of the plugin's fixed passes (field analysis, physics,
// stabilisation, utility copies, debris), in one table that both the code
// that builds the programs and the offline text dump read, so the texts a
// validator sees are the texts a frame draws. All of them take the
// full-screen vertex stage of pieces::fullscreenVertex().
#pragma once
#include <string>

namespace orv {

enum class PassProgram {
  Mask,
  MaskBlur,
  MaskBlurFull,
  Motion,
  EchoCopy,
  PhysicsSignal,
  Physics,
  Stabilise,
  MaskHistory,
  InertiaSmooth,
  Reveal,
  Blit,
  DebrisSim,
  DebrisRender,
  DebrisAtlas,
  DebrisBins,
  Count
};
constexpr int kPassProgramCount = int(PassProgram::Count);

// The fragment text, built once.
const std::string& passProgramText(PassProgram p);
// The label a compile log and a debug group name the program by.
const char* passProgramLabel(PassProgram p);
// A short lower-case name for file names.
const char* passProgramFileName(PassProgram p);

}  // namespace orv
