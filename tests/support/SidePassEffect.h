// A small test effect with echoes, a pre-pass and state passes around its
// main program, so the framework's optional sections all run.
#pragma once
#include <string>

#include "framework/FXBase.h"

namespace orvtest {

struct SidePassEffect : FXBase {
  // The default pre pass samples the mask field, so that program has a sampler too.
  static constexpr const char* kSamplingPre =
      "vec4 fxPre(vec2 uv) { return texture(maskField, uv) + vec4(uv, 0.25, 1.0); }\n";

  explicit SidePassEffect(const std::string& preFunction = kSamplingPre) {
    EnableHistory(2);
    EnablePre();
    EnableState();
    FinishEffect(preFunction +
                     "vec4 fxState(vec2 uv) { return 0.5 * stateAt(uv) + 0.5 * preAt(uv); }\n"
                     "void main() { fragColor = 0.3 * (stateAt(i_uv) + preAt(i_uv) + echoAt(0, i_uv)); }\n",
                 orv::Studio3D::Off, orv::DefaultMaterial::Fragment, orv::ScopeDefault::FullFrame);
  }
};

}  // namespace orvtest
