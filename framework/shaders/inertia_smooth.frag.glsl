#version 410 core
// Low-passes the spring displacement over a disc of radius 0.04 (circular on the
// output), once per frame, for outputs too large to filter per pixel.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D physTex;
uniform float aspYX;

#include "golden_disc.glsl"

void main()
{
  vec2 sum = 2.0 * texture(physTex, clamp(uv, 0.0, 1.0)).ba;
  for (int k = 1; k < 9; ++k) {
    sum += texture(physTex, clamp(uv + fxGoldenDiscOffset(k, aspYX), 0.0, 1.0)).ba;
  }
  fragColor = vec4(sum / 10.0, 0.0, 1.0);
}
