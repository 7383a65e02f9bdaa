#include "kit/ffglqs/Effect.h"

namespace ffglqs {
namespace {
const char* const kEffectVertexStage = R"(#version 410 core
uniform vec2 maxUV;
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 i_uv;
void main()
{
  gl_Position = vPosition;
  i_uv = vUV * maxUV;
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
