#version 410 core
// Temporal smoothing of the mask field: small changes (key flicker) move by amin per
// frame, changes of 0.35 or more are taken at once so fast moves do not trail.
// Beside it (location 1) the physics pass's neighbour taps in one texel: this mask's g
// and last frame's body velocity, copied texel for texel.
layout(location = 0) out vec4 fragColor;
layout(location = 1) out vec4 neighboursOut;

uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform sampler2D physTex;
uniform float amin;
uniform float warm;

void main()
{
  // Both fields have this pass's size: texel for texel.
  vec4 c = texelFetch(curTex, ivec2(gl_FragCoord.xy), 0);
  vec4 p = texelFetch(prevTex, ivec2(gl_FragCoord.xy), 0);
  vec4 k = clamp(amin + smoothstep(0.06, 0.35, abs(c - p)), 0.0, 1.0);
  fragColor = warm > 0.5 ? mix(p, c, k) : c;
  neighboursOut = vec4(fragColor.g, texelFetch(physTex, ivec2(gl_FragCoord.xy), 0).rg, 0.0);
}
