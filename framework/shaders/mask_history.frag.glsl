#version 410 core
// Temporal smoothing of the mask field: small changes (key flicker) move by amin per
// frame, changes of 0.35 or more are taken at once so fast moves do not trail.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;

void main()
{
  vec4 c = texture(curTex, uv);
  vec4 p = texture(prevTex, uv);
  vec4 k = clamp(amin + smoothstep(0.06, 0.35, abs(c - p)), 0.0, 1.0);
  fragColor = warm > 0.5 ? mix(p, c, k) : c;
}
