#include "debris/DebrisRenderText.h"

#include "orv_shaders.h"

namespace orv {

int debrisShapeIndex(int shape) { return shape >= 0 && shape < kDebrisShapeCount ? shape : kDebrisShapeCount - 1; }

std::string debrisRenderText(int shape) {
  std::string text = shaders::debris_render_frag;
  static constexpr char kUniform[] = "uniform int mShape;";
  const std::size_t at = text.find(kUniform);
  if (at != std::string::npos)
    text.replace(at, sizeof kUniform - 1, "const int mShape = " + std::to_string(debrisShapeIndex(shape)) + ";");
  return text;
}

}  // namespace orv
