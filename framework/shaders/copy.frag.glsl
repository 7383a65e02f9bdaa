#version 410 core
// Echo capture: only the visible part of the input (uv x maxUV) is kept.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D inputTexture;
uniform vec2 maxUV;

void main()
{
  // Half a texel inside the picture: nothing beyond it blends in.
  vec2 h = 0.5 / vec2(textureSize(inputTexture, 0));
  fragColor = texture(inputTexture, max(min(uv * maxUV, maxUV - h), h));
}
