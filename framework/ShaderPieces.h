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
// The physics pass: writing the spring state and the physics field in one draw
// (two attachments) and/or reading the signal pre-pass target.
std::string physicsFragment(bool bothTargets, bool signalPrepass);
// Texels the signal pre-pass target adds on every side of the field: the
// physics window reaches three texels beyond it.
constexpr int kPhysicsSignalPad = 4;

// "#version 410 core" vertex stage for every analysis and utility program.
const std::string& fullscreenVertex();

}  // namespace orv::pieces
