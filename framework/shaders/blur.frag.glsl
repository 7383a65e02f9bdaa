#version 410 core
// Separable blur of the mask: a small Gaussian (sigma 2 texels) into g and a wide one
// (15 taps at stride 3, sigma about 12 texels) into b. Pass 0 blurs the mask along x;
// pass 1 blurs the results of pass 0 (g, b) along y. Border taps clamp to the edge texel.
// The taps read `taps`, a two-channel copy of what they blur (r for the small blur, g
// for the wide one) written by the pass before, half the cost of a four-channel read;
// the centre texel of `src` passes through. Each pass writes the taps of the next.
// `dir` is one texel along x or y.
layout(location = 0) out vec4 fragColor;
layout(location = 1) out vec4 tapsOut;

uniform sampler2D src;
uniform sampler2D taps;
uniform vec2 dir;

void main()
{
  // Source and taps have this pass's size and every tap falls on a texel
  // centre: the taps are fetched, clamped to the border as the sampler's edge
  // clamp would, so no driver's filtering weighs in a neighbour.
  ivec2 c0 = ivec2(gl_FragCoord.xy);
  ivec2 last = textureSize(taps, 0) - 1;
  ivec2 step = ivec2(dir * vec2(textureSize(taps, 0)) + 0.5);
  vec4 c = texelFetch(src, c0, 0);

  float small = 0.0;
  float smallW = 0.0;
  for (int i = -4; i <= 4; ++i) {
    float w = exp(-float(i * i) / 8.0);
    small += w * texelFetch(taps, clamp(c0 + i * step, ivec2(0), last), 0).r;
    smallW += w;
  }

  float large = 0.0;
  float largeW = 0.0;
  for (int i = -7; i <= 7; ++i) {
    float w = exp(-float(i * i) / 32.0);
    large += w * texelFetch(taps, clamp(c0 + 3 * i * step, ivec2(0), last), 0).g;
    largeW += w;
  }

  fragColor = vec4(c.r, small / smallW, large / largeW, c.a);
  tapsOut = vec4(fragColor.gb, 0.0, 0.0);
}
