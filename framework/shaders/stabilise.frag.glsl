#version 410 core
// Steadies the input's alpha over time. Nearly transparent texels keep the previous
// straight colour so a fading edge keeps its colour while its alpha decays.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;

void main()
{
  vec4 c = texture(inputTexture, uv);
  vec4 p = texture(prevTex, uv);
  float k = clamp(amin + smoothstep(0.1, 0.45, abs(c.a - p.a)), 0.0, 1.0);
  float a = warm > 0.5 ? mix(p.a, c.a, k) : c.a;
  vec3 straight;
  if (c.a > 0.02) {
    straight = c.rgb / c.a;
  } else if (p.a > 1e-3) {
    straight = p.rgb / p.a;
  } else {
    straight = vec3(0.0);
  }
  fragColor = vec4(straight * a, a);
}
