// IMAG helpers
// Shared vocabulary of the IMAG effect family; the glass main uses SETUP and finish.
#define SETUP vec2 uv = i_uv / maxUV; vec2 P = toP(uv); vec2 tx = 1.0 / resolution; vec4 s4 = srcPM(uv); float a = s4.a; vec3 s = (a > 1e-4) ? s4.rgb / a : vec3(0.0); float L = luma(s);

vec3 S(vec2 p) { return srcRGB(p); }
float LU(vec2 p) { return luma(srcRGB(p)); }
float tick(float r) { return floor(time * r); }
float grain(float amt) { return (hash21(gl_FragCoord.xy + fract(time * 13.7) * 97.0) - 0.5) * amt; }

vec3 rgb2hsv(vec3 c)
{
  vec4 K = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);
  vec4 p = mix(vec4(c.bg, K.wz), vec4(c.gb, K.xy), step(c.b, c.g));
  vec4 q = mix(vec4(p.xyw, c.r), vec4(c.r, p.yzx), step(p.x, c.r));
  float d = q.x - min(q.w, q.y);
  return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + 1e-10)), d / (q.x + 1e-10), q.x);
}

vec3 hsv2rgb(vec3 c)
{
  vec3 p = abs(fract(c.xxx + vec3(0.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0);
  return c.z * mix(vec3(1.0), clamp(p - 1.0, 0.0, 1.0), c.y);
}

vec3 hueRGB(float h, float sat) { return hsv2rgb(vec3(fract(h), sat, 1.0)); }
float contrastF(float v, float c) { return clamp((v - 0.5) * (1.0 + 2.0 * c) + 0.5, 0.0, 1.0); }

float edgeMag(vec2 uv, float r)
{
  vec2 o = r / resolution;
  float tl = LU(uv + vec2(-o.x, o.y)), tc = LU(uv + vec2(0.0, o.y)), tr = LU(uv + vec2(o.x, o.y));
  float ml = LU(uv + vec2(-o.x, 0.0)), mr = LU(uv + vec2(o.x, 0.0));
  float bl = LU(uv + vec2(-o.x, -o.y)), bc = LU(uv + vec2(0.0, -o.y)), br = LU(uv + vec2(o.x, -o.y));
  float gx = (tr + 2.0 * mr + br) - (tl + 2.0 * ml + bl);
  float gy = (tl + 2.0 * tc + tr) - (bl + 2.0 * bc + br);
  return length(vec2(gx, gy));
}

vec3 blurR(vec2 uv, float r)
{
  vec3 sum = S(uv) * 2.0;
  for (int i = 0; i < 8; i++)
  {
    float ang = float(i) * 0.785398 + 0.39;
    vec2 d = vec2(cos(ang), sin(ang)) / resolution;
    sum += S(uv + d * r);
    sum += S(uv + d * r * 0.5) * 1.5;
  }
  return sum / 22.0;
}

vec2 vor(vec2 q)
{
  vec2 c0 = floor(q);
  float d1 = 9.0, d2 = 9.0;
  for (int oy = -1; oy <= 1; oy++)
    for (int ox = -1; ox <= 1; ox++)
    {
      vec2 id = c0 + vec2(float(ox), float(oy));
      float d = length(q - id - hash22(id));
      if (d < d1) { d2 = d1; d1 = d; }
      else if (d < d2) { d2 = d; }
    }
  return vec2(d1, d2);
}

// Blends the effect's straight colour with the untouched input and applies the volume light.
vec4 finish(vec3 col, float alpha, vec2 uv)
{
  vec4 o = srcPM(uv);
  vec3 orig = (o.a > 1e-4) ? o.rgb / o.a : vec3(0.0);
  vec3 c = mix(orig, clamp(vol3D(clamp(col, 0.0, 1.0), uv, Volume_3D), 0.0, 1.0), Mix);
  float aa = mix(o.a, clamp(alpha, 0.0, 1.0), Mix);
  return safePM(vec4(c * aa, aa));
}
// end IMAG helpers

// Centre of the hex cell holding p (unit spacing); loc gets p's offset from it.
vec2 hexCell(vec2 p, out vec2 loc)
{
  vec2 s = vec2(1.0, 1.7320508);
  vec2 a = mod(p, s) - s * 0.5;
  vec2 b = mod(p - s * 0.5, s) - s * 0.5;
  loc = (dot(a, a) < dot(b, b)) ? a : b;
  return p - loc;
}

void main()
{
  SETUP
  int st = int(Style + 0.5);
  float cs = max(Size, 0.004);
  // The pattern lives in Q; displacements are relative to Q, so drift moves the glass, not the picture.
  vec2 Q = P + vec2(time * Drift * 0.03, 0.0);

  float edge = 0.0;
  float bevel = 0.0;
  vec2 lens = vec2(0.0);

  if (st == 0 || st == 1 || st == 6)
  {
    float coord = (st == 1) ? Q.y : Q.x;
    if (st == 6)
      coord += sin(Q.y / cs * 0.35) * cs * 1.2;
    float f = fract(coord / cs) - 0.5;
    float c0 = (floor(coord / cs) + 0.5) * cs;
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
    vec2 id = floor(R2 / c);
    vec2 f = fract(R2 / c) - 0.5;
    vec3 h = hash32(id);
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
    vec2 id = floor(Q / cs);
    vec2 f = fract(Q / cs) - 0.5;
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
    vec3 h = hash32(floor(c * 7.0 + 0.001));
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
    // Jitter depends on the pixel only, so the frost grain stands still.
    vec2 jo = vec2(0.0);
    if (k > 0)
    {
      vec2 j = (hash22(gl_FragCoord.xy + float(k) * 7.1) - 0.5) * Frost * cs * 0.6;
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
