#version 410 core
// Separable blur of the mask: a small Gaussian (sigma 2 texels) into g and a wide one
// (15 taps at stride 3, sigma about 12 texels) into b. Pass 0 blurs r along x; pass 1
// blurs the results of pass 0 (g, b) along y. Border taps clamp to the edge texel.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D src;
uniform vec2 dir;
uniform float passIndex;

void main()
{
  vec4 c = texture(src, uv);
  bool vertical = passIndex > 0.5;

  float small = 0.0;
  float smallW = 0.0;
  for (int i = -4; i <= 4; ++i) {
    float w = exp(-float(i * i) / 8.0);
    vec4 s = texture(src, uv + float(i) * dir);
    small += w * (vertical ? s.g : s.r);
    smallW += w;
  }

  float large = 0.0;
  float largeW = 0.0;
  for (int i = -7; i <= 7; ++i) {
    float w = exp(-float(i * i) / 32.0);
    vec4 s = texture(src, uv + float(3 * i) * dir);
    large += w * (vertical ? s.b : s.r);
    largeW += w;
  }

  fragColor = vec4(c.r, small / smallW, large / largeW, c.a);
}
