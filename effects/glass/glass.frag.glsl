#include "imag_helpers.glsl"
// The drift offset along x, wrapped on the CPU by glassPeriod cells of the
// style's pattern (effects/glass/GlassDrift.h); cell ids wrap by as many cells
// along the drift, so the wrap changes no cell's randomness.
uniform float glassDrift;
uniform float glassPeriod;

// A cell id moved back by whole periods along the drift: along x, or for the
// diamonds' rotated cells along (1, -1). Ids are whole numbers and the period a
// power of two, so the division and floor are exact; ids the undrifted picture
// shows (0 up to the period) stay as they are.
vec2 driftCell(vec2 id, bool diagonal)
{
  float k = floor(id.x / glassPeriod);
  return diagonal ? id - k * vec2(glassPeriod, -glassPeriod) : vec2(id.x - k * glassPeriod, id.y);
}
// Centre of the hex cell holding p (unit spacing); loc gets p's offset from it.
vec2 hexCell(vec2 p, out vec2 loc)
{
  vec2 s = vec2(1.0, 1.7320508);
  // Vertical edges lie on whole and half x: a pixel centre on one takes the
  // tile to its right on every driver.
  vec2 ps = vec2(fxCellCoord(p.x * 2.0) * 0.5, p.y);
  vec2 a = mod(ps, s) - s * 0.5;
  vec2 b = mod(ps - s * 0.5, s) - s * 0.5;
  // Equally near both centres (a slanted edge): the b tile, by a margin far
  // above any driver's rounding.
  vec2 c = ps - ((dot(a, a) < dot(b, b) - 1e-4) ? a : b);
  loc = p - c;
  return c;
}
// hash22 of a key that is never zero (a pixel centre plus positive offsets):
// its bits are the key as they are, with no test for -0.
vec2 frostHash(vec2 p) { return fxHashUnit(fxHash3(uvec3(floatBitsToUint(p), 3u)).xy); }

void main()
{
  SETUP
  int st = int(Style + 0.5);
  float cs = max(Size, 0.004);
  // The pattern lives in Q; displacements are relative to Q, so drift moves the glass, not the picture.
  vec2 Q = P + vec2(glassDrift, 0.0);

  float edge = 0.0;
  float bevel = 0.0;
  vec2 lens = vec2(0.0);

  if (st == 0 || st == 1 || st == 6)
  {
    float coord = (st == 1) ? Q.y : Q.x;
    if (st == 6)
      coord += sin(Q.y / cs * 0.35) * cs * 1.2;
    // The tie-break picks the cell; the offset in it stays continuous.
    float t = coord / cs;
    float n = floor(fxCellCoord(t));
    float f = t - n - 0.5;
    float c0 = (n + 0.5) * cs;
    float bend = (f * (1.0 - Magnify) - f * abs(f) * Refract * 1.6) * cs;
    if (st == 1)
      lens = vec2(0.0, c0 + bend - Q.y);
    else
      lens = vec2(c0 + bend - coord, 0.0);
    edge = smoothstep(0.38, 0.5, abs(f));
    bevel = f;
  }
  else if (st == 2 || st == 3 || st == 4)
  {
    vec2 R2 = Q;
    if (st == 4)
      R2 = vec2(Q.x + Q.y, Q.y - Q.x) * 0.70710678;
    float c = (st == 3) ? cs * 0.45 : cs;
    vec2 t = R2 / c;
    vec2 id = floor(fxCellCoord(t));
    vec2 f = t - id - 0.5;
    vec3 h = hash32(driftCell(id, st == 4));
    vec2 off = (h.xy - 0.5) * c * Refract * 0.6;
    // Pixel glass looks through one point per cell: a mosaic.
    vec2 inside = (st == 3) ? vec2(0.0) : (f * (1.0 - Magnify) - f * abs(f) * Refract) * c;
    vec2 tgt = (id + 0.5) * c + inside + off;
    if (st == 4)
      tgt = vec2(tgt.x - tgt.y, tgt.x + tgt.y) * 0.70710678;
    lens = tgt - Q;
    edge = smoothstep(0.4, 0.5, max(abs(f.x), abs(f.y)));
    bevel = (f.x + f.y) * 0.5;
  }
  else if (st == 5)
  {
    vec2 t = Q / cs;
    vec2 id = floor(fxCellCoord(t));
    vec2 f = t - id - 0.5;
    float r = length(f);
    float inL = 1.0 - smoothstep(0.42, 0.47, r);
    vec2 tgt = (id + 0.5) * cs - f * cs * (0.4 + Magnify) * (1.0 + Refract * r * 2.0);
    lens = (tgt - Q) * inL;
    edge = smoothstep(0.36, 0.46, r) * inL + (1.0 - inL) * 0.6;
    bevel = f.x + f.y;
  }
  else
  {
    // Hex tiles also catch any style index this shader does not know.
    vec2 l;
    vec2 c = hexCell(Q / cs, l);
    // Centres on the (i, j * sqrt 3) lattice make c * 7 a whole number, where rounding in
    // hexCell would flip floor() between pixels of one tile and split it; the nudge keeps one key per tile.
    // Hex centres sit at x = n or n + 0.5: +0.75 keeps the period's floor away from them.
    vec2 cw = c - vec2(floor((c.x + 0.75) / glassPeriod) * glassPeriod, 0.0);
    vec3 h = hash32(floor(cw * 7.0 + 0.001));
    vec2 tgt = (c + l * (1.0 - Magnify) - l * length(l) * Refract) * cs + (h.xy - 0.5) * cs * Refract * 0.4;
    lens = tgt - Q;
    edge = smoothstep(0.4, 0.5, length(l) / 0.577);
    bevel = l.x + l.y;
  }

  vec2 du = vec2(lens.x / ASPECT(), lens.y);
  float ch = 1.0 + Chroma * 0.12;
  vec4 acc = vec4(0.0);
  for (int k = 0; k < 5; k++)
  {
    // Jitter depends on the pixel only, so the frost grain stands still. The
    // hash's key is exact: the pixel centre plus eighths and sixteenths.
    vec2 jo = vec2(0.0);
    if (k > 0)
    {
      vec2 j = (frostHash(gl_FragCoord.xy + float(k) * vec2(0.125, 0.0625)) - 0.5) * Frost * cs * 0.6;
      jo = vec2(j.x / ASPECT(), j.y);
    }
    vec4 r4 = srcPM(uv + du * ch + jo);
    vec4 g4 = srcPM(uv + du + jo);
    vec4 b4 = srcPM(uv + du / ch + jo);
    acc += vec4(r4.r, g4.g, b4.b, max(g4.a, max(r4.a, b4.a)));
  }
  acc /= 5.0;

  vec3 col = (acc.a > 1e-3) ? acc.rgb / acc.a : vec3(0.0);
  col = mix(col, col * vec3(0.85, 1.0, 1.02) + vec3(0.0, 0.03, 0.04), Tint);
  col += edge * Edges * 0.35 * smoothstep(-0.2, 0.5, bevel);
  // Reversed edges on purpose: the guarded smoothstep accepts them and shades the negative side.
  col *= 1.0 - edge * Edges * 0.35 * smoothstep(0.2, -0.5, bevel);
  fragColor = finish(clamp(col, 0.0, 1.0), acc.a, uv);
}
