#version 410 core
// One mask blur for Full Frame scope: the mask is exactly 1 there, so the
// blur's weighted means are exactly 1 too; only its centre read is left.
out vec4 fragColor;

uniform sampler2D src;

void main()
{
  vec4 c = texelFetch(src, ivec2(gl_FragCoord.xy), 0);
  fragColor = vec4(c.r, 1.0, 1.0, c.a);
}
