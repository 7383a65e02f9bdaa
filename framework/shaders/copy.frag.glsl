#version 410 core
// Echo capture: only the visible part of the input (uv x maxUV) is kept.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D inputTexture;
uniform vec2 maxUV;

void main()
{
  fragColor = texture(inputTexture, uv * maxUV);
}
