#version 410 core
// Debris atlas: 12 x 8 tiles of 32 x 32 texels, one per piece. A tile takes
// the picture around its piece on the frame the piece spawns and is carried
// forward unchanged otherwise.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fxTex;
uniform sampler2D prevAtlas;
uniform sampler2D s0Tex;
uniform sampler2D s2Tex;
uniform float aspect;

void main()
{
  vec2 t = clamp(floor(uv * vec2(12.0, 8.0)), vec2(0.0), vec2(11.0, 7.0));
  int i = int(t.y) * 12 + int(t.x);
  vec4 s2 = texelFetch(s2Tex, ivec2(i, 0), 0);
  if (s2.z < 0.5) {
    // An exact copy, so a tile does not drift through repeated filtering.
    fragColor = texelFetch(prevAtlas, ivec2(gl_FragCoord.xy), 0);
    return;
  }
  vec4 s0 = texelFetch(s0Tex, ivec2(i, 0), 0);
  vec2 loc = fract(uv * vec2(12.0, 8.0)) * 2.0 - 1.0;
  fragColor = texture(fxTex, s0.xy + loc * s2.x * vec2(1.0 / aspect, 1.0));
}
