// A bilinear read with the weights worked out here in float from four fetched
// texels, edges clamped as the sampler's clamp-to-edge does. A filtered read
// weighs with the driver's own fixed-point fraction (8 bits on llvmpipe and
// most GPUs, float on others) and may round its result to the texture's 8
// bits: a field made from such reads differs from driver to driver.
vec4 fxExactBilinear(sampler2D t, vec2 p)
{
  ivec2 size = textureSize(t, 0);
  vec2 q = p * vec2(size) - 0.5;
  vec2 b = floor(q);
  vec2 f = q - b;
  ivec2 last = size - 1;
  ivec2 i0 = clamp(ivec2(b), ivec2(0), last);
  ivec2 i1 = clamp(ivec2(b) + 1, ivec2(0), last);
  vec4 c00 = texelFetch(t, i0, 0);
  vec4 c10 = texelFetch(t, ivec2(i1.x, i0.y), 0);
  vec4 c01 = texelFetch(t, ivec2(i0.x, i1.y), 0);
  vec4 c11 = texelFetch(t, i1, 0);
  vec4 r0 = c00 + (c10 - c00) * f.x;
  vec4 r1 = c01 + (c11 - c01) * f.x;
  return r0 + (r1 - r0) * f.y;
}
