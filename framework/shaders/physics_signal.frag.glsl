#version 410 core
// Physics pre-pass over the field grown by `pad` texels on every side: per texel
// the optical-flow signal, its central differences and last frame's signal, with
// the field's border repeated outward exactly as the sampler's edge clamp does.
// Each window tap of the physics pass then reads one filtered texel instead of
// six; filtering is linear, so it sums the same values.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fieldTex;
uniform sampler2D physVTex;
uniform vec2 fieldTexel;
uniform int pad;

float signalAt(ivec2 c, ivec2 last)
{
  vec4 f = texelFetch(fieldTex, clamp(c, ivec2(0), last), 0);
  return 0.75 * f.g + 0.25 * f.a;
}

void main()
{
  ivec2 last = textureSize(fieldTex, 0) - 1;
  ivec2 c = ivec2(gl_FragCoord.xy) - pad;
  vec2 g = vec2(signalAt(c + ivec2(1, 0), last) - signalAt(c - ivec2(1, 0), last),
                signalAt(c + ivec2(0, 1), last) - signalAt(c - ivec2(0, 1), last)) / (2.0 * fieldTexel);
  vec4 v = texelFetch(physVTex, clamp(c, ivec2(0), last), 0);
  fragColor = vec4(signalAt(c, last), g, 0.75 * v.b + 0.25 * v.a);
}
