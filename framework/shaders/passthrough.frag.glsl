#version 410 core
// Blit of the reduced render; the target's linear filter does the upscaling.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D src;

void main()
{
  fragColor = texture(src, uv);
}
