#version 410 core
// Reveal field: counts changed texels in the 3 x 3 neighbourhood (one or two are noise)
// and keeps a spreading, fading trail of where the picture moved.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform sampler2D histTex;
uniform vec2 texel;
uniform float thr;
uniform float decay;
uniform float warm;

const vec3 LUMA = vec3(0.299, 0.587, 0.114);

void main()
{
  float n = 0.0;
  for (int j = -1; j <= 1; ++j) {
    for (int i = -1; i <= 1; ++i) {
      vec2 q = uv + vec2(float(i), float(j)) * texel;
      vec4 cur = texture(curTex, q);
      vec4 prev = texture(prevTex, q);
      float d = max(abs(dot(cur.rgb, LUMA) - dot(prev.rgb, LUMA)), 0.8 * abs(cur.a - prev.a));
      n += d >= thr ? 1.0 : 0.0;
    }
  }
  float raw = smoothstep(2.5, 5.0, n) * warm;

  vec2 dx = vec2(2.0 * texel.x, 0.0);
  vec2 dy = vec2(0.0, 2.0 * texel.y);
  float hb = 0.5 * texture(histTex, uv).r
           + 0.125 * (texture(histTex, uv + dx).r + texture(histTex, uv - dx).r
                    + texture(histTex, uv + dy).r + texture(histTex, uv - dy).r);
  float h = max(raw, hb * decay);
  fragColor = vec4(h, raw, 0.0, 1.0);
}
