// IMAG helpers
// Shared vocabulary of the IMAG effect family; the glass main uses SETUP and finish.
#define SETUP vec2 uv = i_uv / maxUV; vec2 P = toP(uv); vec2 tx = 1.0 / resolution; vec4 s4 = srcPM(uv); float a = s4.a; vec3 s = (a > 1e-4) ? s4.rgb / a : vec3(0.0); float L = luma(s);

vec3 S(vec2 p) { return srcRGB(p); }
float LU(vec2 p) { return luma(srcRGB(p)); }

// The whole wraps of `time` (4096 s each) on the instance's clock, sent by the
// kit: the helpers below count on the unwrapped clock, timeWraps x 4096 + time,
// so their steps run on across the wrap.
uniform int timeWraps;

// Steps of 1/r s on the unwrapped clock: floor(clock x r). The wraps' whole
// steps are added in integers and their fractions carried, so no step is cut
// short at the wrap and the count goes on. The count is exact within 2^23 of
// 0 and wraps modulo 2^24 beyond (a power of two: mod(tick(r), 2^k) keeps its
// phase there too).
float tick(float r)
{
  float perWrap = 4096.0 * r;
  float carried = float(timeWraps) * fract(perWrap);
  uint n = uint(timeWraps) * uint(int(floor(perWrap))) + uint(int(floor(carried))) +
           uint(int(floor(fract(carried) + time * r)));
  return float(int(n << 8u) >> 8u);
}

// A new draw of the pixel's hash at each of 97 steps of the unwrapped clock's
// phase at 13.7 cycles a second; the step is an integer, so the key is exact.
float grain(float amt)
{
  float carried = fract(float(timeWraps) * fract(4096.0 * 13.7));
  uint draw = uint(fract(time * 13.7 + carried) * 97.0);
  return (fxHashUnit(fxHash3(fxHashKey(gl_FragCoord.xy) + uvec3(0u, 0u, 5u + draw)).x) - 0.5) * amt;
}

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
