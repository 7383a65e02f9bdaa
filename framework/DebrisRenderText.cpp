/*
 * Builds the debris shader texts from embedded sources, each with the debris constants inserted as
 * #define lines. The texts are kept in function-local statics, so each is assembled once on first
 * use. debrisRenderText copies the cached render text and replaces its shape uniform with a
 * constant.
 */
#include "framework/DebrisRenderText.h"

#include "framework/ShaderPieces.h"
#include "orv_shaders.h"

namespace orv {

const std::string& debrisDefines() {
  static const std::string s = [] {
    std::string d = pieces::sourceMarker("debris/DebrisConstants.h");
    for (const GlslConstant& c : kDebrisGlslConstants)
      d += "#define " + std::string(c.name) + " " + std::to_string(c.value) + "\n";
    return d;
  }();
  return s;
}

const std::string& debrisProgramText(DebrisPass pass) {
  static const std::string texts[] = {
      pieces::programFile("debris/shaders/debris_sim.frag.glsl", shaders::debris_sim_frag, debrisDefines()),
      pieces::programFile("debris/shaders/debris_atlas.frag.glsl", shaders::debris_atlas_frag, debrisDefines()),
      pieces::programFile("debris/shaders/debris_bin.frag.glsl", shaders::debris_bin_frag, debrisDefines()),
      pieces::programFile("debris/shaders/debris_render.frag.glsl", shaders::debris_render_frag, debrisDefines()),
  };
  // The array is indexed by the enum's value, so its order must stay Sim, Atlas, Bin, Render.
  return texts[int(pass)];
}

int debrisShapeIndex(int shape) { return shape >= 0 && shape < kDebrisShapeCount ? shape : kDebrisShapeCount - 1; }

std::string debrisRenderText(int shape) {
  std::string text = debrisProgramText(DebrisPass::Render);
  static constexpr char kUniform[] = "uniform int mShape;";
  // If the exact declaration is not found, the text is returned unchanged and keeps the uniform.
  const std::size_t at = text.find(kUniform);
  if (at != std::string::npos)
    text.replace(at, sizeof kUniform - 1, "const int mShape = " + std::to_string(debrisShapeIndex(shape)) + ";");
  return text;
}

}  // namespace orv
