#include "framework/ShaderPieces.h"

#include "orv_shaders.h"

namespace orv::pieces {

const std::string& wrapperHeader() {
  static const std::string s = shaders::wrapper_header;
  return s;
}
const std::string& preHeader() {
  static const std::string s = shaders::pre_header;
  return s;
}
const std::string& stateHeader() {
  static const std::string s = shaders::state_header;
  return s;
}
const std::string& safeMath() {
  static const std::string s = shaders::safe_math;
  return s;
}
const std::string& commonLibrary() {
  // The library is kept in pieces; their order keeps every name declared before use.
  static const std::string s = std::string(shaders::common_library) + shaders::studio3d_volume +
                               shaders::common_library_tail + shaders::studio3d_make3d + shaders::common_brand;
  return s;
}
const std::string& wrapperMain() {
  static const std::string s = shaders::wrapper_main;
  return s;
}
const std::string& preMain() {
  static const std::string s = shaders::pre_main;
  return s;
}
const std::string& stateMain() {
  static const std::string s = shaders::state_main;
  return s;
}
std::string physicsFragment(bool bothTargets, bool signalPrepass) {
  const std::string text = shaders::physics_frag;
  const std::size_t line = text.find('\n') + 1;  // after the #version line
  std::string defines;
  if (bothTargets) defines += "#define PHYSICS_BOTH_TARGETS 1\n";
  if (signalPrepass) defines += "#define PHYSICS_SIGNAL_PREPASS 1\n";
  return text.substr(0, line) + defines + text.substr(line);
}
const std::string& fullscreenVertex() {
  static const std::string s = shaders::fullscreen_vert;
  return s;
}

}  // namespace orv::pieces
