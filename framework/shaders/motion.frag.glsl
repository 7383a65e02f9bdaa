#version 410 core
// Motion field: luma change against last frame's luma (kept in b) and a diffusing,
// fading trail of it in r.
out vec4 fragColor;

uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float sens;
uniform float decay;
uniform float warm;

const vec3 LUMA = vec3(0.299, 0.587, 0.114);

#include "exact_bilinear.glsl"

void main()
{
  // Half a texel inside the picture: nothing beyond it blends in.
  vec2 h = 0.5 / vec2(textureSize(inputTexture, 0));
  vec2 o = 0.25 * fieldTexel;
  // The texel centre from the window position, exact on every driver.
  vec2 uv = gl_FragCoord.xy * fieldTexel;
  float lc = 0.0;
  for (int k = 0; k < 4; ++k) {
    vec2 s = vec2((k & 1) == 0 ? -o.x : o.x, k < 2 ? -o.y : o.y);
    lc += dot(fxExactBilinear(inputTexture, max(min(clamp(uv + s, 0.0, 1.0) * maxUV, maxUV - h), h)).rgb, LUMA);
  }
  lc *= 0.25;

  // The trail has this pass's size: its taps are whole texels, fetched and
  // clamped at the border as the sampler's edge clamp would.
  ivec2 c = ivec2(gl_FragCoord.xy);
  ivec2 last = textureSize(prevTex, 0) - 1;
  vec4 p = texelFetch(prevTex, c, 0);
  float t = mix(0.14, 0.012, sens);
  float raw = smoothstep(t, 2.5 * t + 0.02, abs(lc - p.b)) * warm;

  ivec2 dx = ivec2(1, 0);
  ivec2 dy = ivec2(0, 1);
  float nb = 0.25 * (texelFetch(prevTex, min(c + dx, last), 0).r + texelFetch(prevTex, max(c - dx, ivec2(0)), 0).r
                   + texelFetch(prevTex, min(c + dy, last), 0).r + texelFetch(prevTex, max(c - dy, ivec2(0)), 0).r);
  float hist = max(raw, mix(p.r, nb, 0.5) * decay);
  fragColor = vec4(hist, raw, lc, 1.0);
}
