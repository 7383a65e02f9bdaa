#include "framework/PassPrograms.h"

#include <array>

#include "framework/DebrisRenderText.h"
#include "framework/ShaderPieces.h"
#include "orv_shaders.h"

namespace orv {
namespace {

struct Entry {
  const char* label;
  const char* fileName;
};

// In the order of PassProgram.
constexpr Entry kEntries[] = {
    {"MaskPass", "mask"},
    {"MaskBlur", "blur"},
    {"MaskBlurFull", "mask_blur_full"},
    {"MotionPass", "motion"},
    {"EchoCopy", "copy"},
    {"PhysicsSignal", "physics_signal"},
    {"PhysicsPass", "physics"},
    {"Stabilise", "stabilise"},
    {"MaskHistory", "mask_history"},
    {"InertiaSmooth", "inertia_smooth"},
    {"Reveal", "reveal"},
    {"Blit", "passthrough"},
    {"DebrisSim", "debris_sim"},
    {"DebrisRender", "debris_render"},
    {"DebrisAtlas", "debris_atlas"},
    {"DebrisBins", "debris_bin"},
};
static_assert(sizeof kEntries / sizeof kEntries[0] == kPassProgramCount, "one entry per pass program");

std::string buildText(PassProgram p) {
  switch (p) {
    case PassProgram::Mask: return shaders::mask_frag;
    case PassProgram::MaskBlur: return shaders::blur_frag;
    case PassProgram::MaskBlurFull: return shaders::mask_blur_full_frag;
    case PassProgram::Motion: return shaders::motion_frag;
    case PassProgram::EchoCopy: return shaders::copy_frag;
    case PassProgram::PhysicsSignal: return shaders::physics_signal_frag;
    // Both targets in one draw, reading the signal pre-pass, neighbours packed.
    case PassProgram::Physics: return pieces::physicsFragment(true, true, true);
    case PassProgram::Stabilise: return shaders::stabilise_frag;
    case PassProgram::MaskHistory: return shaders::mask_history_frag;
    case PassProgram::InertiaSmooth: return shaders::inertia_smooth_frag;
    case PassProgram::Reveal: return shaders::reveal_frag;
    case PassProgram::Blit: return shaders::passthrough_frag;
    case PassProgram::DebrisSim: return debrisProgramText(DebrisPass::Sim);
    case PassProgram::DebrisRender: return debrisProgramText(DebrisPass::Render);
    case PassProgram::DebrisAtlas: return debrisProgramText(DebrisPass::Atlas);
    case PassProgram::DebrisBins: return debrisProgramText(DebrisPass::Bin);
    case PassProgram::Count: break;
  }
  return std::string();
}

}  // namespace

const std::string& passProgramText(PassProgram p) {
  static const std::array<std::string, kPassProgramCount> texts = [] {
    std::array<std::string, kPassProgramCount> all;
    for (int i = 0; i < kPassProgramCount; ++i) all[std::size_t(i)] = buildText(PassProgram(i));
    return all;
  }();
  return texts[std::size_t(p)];
}

const char* passProgramLabel(PassProgram p) { return kEntries[int(p)].label; }

const char* passProgramFileName(PassProgram p) { return kEntries[int(p)].fileName; }

}  // namespace orv
