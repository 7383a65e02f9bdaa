#version 410 core
// Low-passes the spring displacement over a disc of radius 0.04 (circular on the
// output), once per frame, for outputs too large to filter per pixel.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D physTex;
uniform float aspYX;

void main()
{
  vec2 sum = 2.0 * texture(physTex, clamp(uv, 0.0, 1.0)).ba;
  for (int k = 1; k < 9; ++k) {
    float a = 2.39996 * float(k);
    float r = 0.04 * sqrt(float(k) / 8.0);
    vec2 o = vec2(cos(a) * r * aspYX, sin(a) * r);
    sum += texture(physTex, clamp(uv + o, 0.0, 1.0)).ba;
  }
  fragColor = vec4(sum / 10.0, 0.0, 1.0);
}
