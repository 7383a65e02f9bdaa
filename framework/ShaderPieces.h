// The fixed GLSL pieces the assembly joins, as text.
#pragma once
#include <string>

namespace orv::pieces {

const std::string& wrapperHeader();
const std::string& preHeader();
const std::string& stateHeader();
const std::string& safeMath();
const std::string& commonLibrary();
const std::string& wrapperMain();
const std::string& preMain();
const std::string& stateMain();
// "#version 410 core" vertex stage for every analysis and utility program.
const std::string& fullscreenVertex();

}  // namespace orv::pieces
