#version 410 core
// Mask pass: per field texel, the key coverage (r) and the premultiplied luma (a),
// each the mean over a 2 x 2 supersample of the input picture; the coverage again in
// r and g of the blur's two-channel taps (location 1).
layout(location = 0) out vec4 fragColor;
layout(location = 1) out vec4 tapsOut;

uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float maskMode;   // 0 alpha, 1 luma key, 2 full frame; anything else acts as 0
uniform float lumaKey;

const vec3 LUMA = vec3(0.299, 0.587, 0.114);

#include "exact_bilinear.glsl"

void main()
{
  // Half a texel inside the picture: nothing beyond it blends in.
  vec2 h = 0.5 / vec2(textureSize(inputTexture, 0));
  vec2 o = 0.25 * fieldTexel;
  // The texel centre from the window position, exact on every driver (an
  // interpolated uv may differ in its last bits).
  vec2 uv = gl_FragCoord.xy * fieldTexel;
  int mode = int(maskMode + 0.5);
  float m = 0.0;
  float l = 0.0;
  for (int k = 0; k < 4; ++k) {
    vec2 s = vec2((k & 1) == 0 ? -o.x : o.x, k < 2 ? -o.y : o.y);
    vec4 c = fxExactBilinear(inputTexture, max(min(clamp(uv + s, 0.0, 1.0) * maxUV, maxUV - h), h));
    vec3 straight = c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
    float y = dot(straight, LUMA);
    float v;
    if (mode == 2) {
      v = 1.0;
    } else if (mode == 1) {
      v = c.a < 1e-4 ? 0.0 : smoothstep(lumaKey - 0.04, lumaKey + 0.04, y);
    } else {
      v = c.a;
    }
    m += v;
    l += y * c.a;
  }
  fragColor = vec4(m * 0.25, 0.0, 0.0, l * 0.25);
  tapsOut = vec4(fragColor.rr, 0.0, 0.0);
}
