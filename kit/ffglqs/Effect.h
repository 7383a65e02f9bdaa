// The quick-start effect: one or more input textures, the effect vertex
// stage (i_uv = uv * maxUV, and i_inputHalfTexel, half a texel of
// `inputTexture`, flat) and `inputTexture` in the fragment inputs.
#pragma once
#include "kit/ffglqs/Plugin.h"

namespace ffglqs {

class Effect : public Plugin {
 public:
  explicit Effect(bool supportTopLeftTextureOrientation = false);

  std::string GetVertexShaderCode() const override;

 protected:
  std::string InputDeclarations() const override;
};

}  // namespace ffglqs
