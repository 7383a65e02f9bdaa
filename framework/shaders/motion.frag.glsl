#version 410 core
// Motion field: luma change against last frame's luma (kept in b) and a diffusing,
// fading trail of it in r.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float sens;
uniform float decay;
uniform float warm;

const vec3 LUMA = vec3(0.299, 0.587, 0.114);

void main()
{
  // Half a texel inside the picture: nothing beyond it blends in.
  vec2 h = 0.5 / vec2(textureSize(inputTexture, 0));
  vec2 o = 0.25 * fieldTexel;
  float lc = 0.0;
  for (int k = 0; k < 4; ++k) {
    vec2 s = vec2((k & 1) == 0 ? -o.x : o.x, k < 2 ? -o.y : o.y);
    lc += dot(texture(inputTexture, max(min(clamp(uv + s, 0.0, 1.0) * maxUV, maxUV - h), h)).rgb, LUMA);
  }
  lc *= 0.25;

  vec4 p = texture(prevTex, uv);
  float t = mix(0.14, 0.012, sens);
  float raw = smoothstep(t, 2.5 * t + 0.02, abs(lc - p.b)) * warm;

  vec2 dx = vec2(fieldTexel.x, 0.0);
  vec2 dy = vec2(0.0, fieldTexel.y);
  float nb = 0.25 * (texture(prevTex, uv + dx).r + texture(prevTex, uv - dx).r
                   + texture(prevTex, uv + dy).r + texture(prevTex, uv - dy).r);
  float hist = max(raw, mix(p.r, nb, 0.5) * decay);
  fragColor = vec4(hist, raw, lc, 1.0);
}
