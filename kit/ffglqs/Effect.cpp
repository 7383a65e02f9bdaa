#include "kit/ffglqs/Effect.h"

namespace ffglqs {
namespace {
const char* const kEffectVertexStage = R"(#version 410 core
uniform vec2 maxUV;
uniform sampler2D inputTexture;
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 i_uv;
// Half a texel of the input, for reads that stay inside the picture: worked
// out per vertex, so no pixel asks the sampler for the size.
flat out vec2 i_inputHalfTexel;
void main()
{
  gl_Position = vPosition;
  i_uv = vUV * maxUV;
  i_inputHalfTexel = 0.5 / vec2(textureSize(inputTexture, 0));
}
)";
}  // namespace

Effect::Effect(bool supportTopLeftTextureOrientation) {
  SetTopLeftTextureSupported(supportTopLeftTextureOrientation);
}

std::string Effect::GetVertexShaderCode() const { return kEffectVertexStage; }

std::string Effect::InputDeclarations() const {
  return "in vec2 i_uv;\nuniform sampler2D inputTexture;\n";
}

}  // namespace ffglqs
