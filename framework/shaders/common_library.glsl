
// OrvFX common
// Field and memory inputs; the frame pipeline binds and sets them per frame.
uniform vec2 maxUV;
uniform sampler2D maskField;
uniform vec2 fieldTexel;
uniform float beatClock;
uniform sampler2D motionField;
uniform sampler2D physField;
uniform sampler2D stateTex;
uniform vec2 stateTexel;
uniform float stateDt;
uniform int stateIter;
uniform sampler2D echoTex0;
uniform sampler2D echoTex1;
uniform sampler2D echoTex2;
uniform sampler2D echoTex3;
uniform vec4 echoAge;
uniform int echoCount;
uniform sampler2D preTex;
uniform vec2 preTexel;

// Reads beyond the picture repeat its border.
vec2 fxClampUV(vec2 p) { return clamp(p, 0.0, 1.0); }

vec4 field(vec2 p) { return texture(maskField, fxClampUV(p)); }
vec4 motionAt(vec2 p) { return texture(motionField, fxClampUV(p)); }
vec2 bodyVel(vec2 p) { return texture(physField, fxClampUV(p)).rg; }
vec2 inertiaD(vec2 p) { return texture(physField, fxClampUV(p)).ba; }

// i may differ between neighbouring pixels, and implicit derivatives are
// undefined past such a branch: the echoes have one level, named.
vec4 echoAt(int i, vec2 p)
{
  vec2 q = fxClampUV(p);
  if (i == 0) return textureLod(echoTex0, q, 0.0);
  if (i == 1) return textureLod(echoTex1, q, 0.0);
  if (i == 2) return textureLod(echoTex2, q, 0.0);
  return textureLod(echoTex3, q, 0.0);
}

// Per-cell data must not be blended with the neighbour, and p = 1 must stay
// on the last texel rather than one past it.
ivec2 fxCellOf(vec2 p, ivec2 size)
{
  ivec2 c = ivec2(fxClampUV(p) * vec2(size));
  return clamp(c, ivec2(0), max(size - 1, ivec2(0)));
}

vec4 stateAt(vec2 p) { return texture(stateTex, fxClampUV(p)); }
vec4 stateCell(vec2 p) { return texelFetch(stateTex, fxCellOf(p, textureSize(stateTex, 0)), 0); }
vec4 preAt(vec2 p) { return texture(preTex, fxClampUV(p)); }
vec4 preCell(vec2 p) { return texelFetch(preTex, fxCellOf(p, textureSize(preTex, 0)), 0); }

#define PI 3.14159265359
#define TAU 6.28318530718

// A zero-height target must not divide by zero.
float ASPECT() { return resolution.x / max(resolution.y, 1.0); }
float PX() { return 1.0 / max(resolution.y, 1.0); }
vec2 toP(vec2 uv) { return vec2(uv.x * ASPECT(), uv.y); }
vec2 toUV(vec2 P) { return vec2(P.x / ASPECT(), P.y); }
mat2 rot2(float a)
{
  float c = cos(a);
  float s = sin(a);
  return mat2(c, s, -s, c);
}

#include "integer_hash.glsl"

// The last word tells the hashes apart, so hash21(p) is not hash22(p).x.
float hash11(float p) { return fxHashUnit(fxHash3(uvec3(fxHashKey(p), 0x68e31da4u, 1u)).x); }
float hash21(vec2 p) { return fxHashUnit(fxHash3(fxHashKey(p) + uvec3(0u, 0u, 2u)).x); }
vec2 hash22(vec2 p) { return fxHashUnit(fxHash3(fxHashKey(p) + uvec3(0u, 0u, 3u)).xy); }
vec3 hash32(vec2 p) { return fxHashUnit(fxHash3(fxHashKey(p) + uvec3(0u, 0u, 4u))); }

// Cell coordinates (a coordinate divided by the cell size): a value within a
// thousandth of a cell of a border counts as on it, so a border that passes
// through a pixel centre puts that pixel in the cell above it on every driver,
// whatever the last bits of the interpolated coordinate. The cell is the floor
// of the result; measure the offset in it from the coordinate itself
// (t - cell), so it stays continuous and only the choice of cell moves.
float fxCellCoord(float t)
{
  float n = floor(t + 0.5);
  return abs(t - n) < 1e-3 ? n : t;
}
vec2 fxCellCoord(vec2 t) { return vec2(fxCellCoord(t.x), fxCellCoord(t.y)); }

float vnoise(vec2 p)
{
  vec2 i = floor(p);
  vec2 f = fract(p);
  vec2 u = f * f * (3.0 - 2.0 * f);
  float a = hash21(i);
  float b = hash21(i + vec2(1.0, 0.0));
  float c = hash21(i + vec2(0.0, 1.0));
  float d = hash21(i + vec2(1.0, 1.0));
  return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

// 3D simplex noise, the usual permutation-polynomial formulation.
vec3 _m289(vec3 x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
vec4 _m289(vec4 x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
vec4 _perm(vec4 x) { return _m289(((x * 34.0) + 1.0) * x); }
// (34 x + 1) x mod 289 for x below 3 * 289: exact in 32 bits.
uvec4 _permU(uvec4 x) { return ((x * 34u + 1u) * x) % 289u; }
vec4 _tis(vec4 r) { return 1.79284291400159 - 0.85373472095314 * r; }

float snoise(vec3 v)
{
  const vec2 C = vec2(1.0 / 6.0, 1.0 / 3.0);
  const vec4 D = vec4(0.0, 0.5, 1.0, 2.0);

  vec3 i = floor(v + dot(v, C.yyy));
  vec3 x0 = v - i + dot(i, C.xxx);

  vec3 g = step(x0.yzx, x0.xyz);
  vec3 l = 1.0 - g;
  vec3 i1 = min(g.xyz, l.zxy);
  vec3 i2 = max(g.xyz, l.zxy);

  vec3 x1 = x0 - i1 + C.xxx;
  vec3 x2 = x0 - i2 + C.yyy;
  vec3 x3 = x0 - D.yyy;

  // The permutation polynomial in integers: the float form divides by 289,
  // 49 and 7 inexactly, and a driver's last bit could pick another gradient.
  // _m289 leaves a whole number in [0, 289]; 289 only where its floor rounded down.
  uvec3 iu = uvec3(_m289(i)) % 289u;
  uvec4 p = _permU(_permU(_permU(iu.z + uvec4(0u, uint(i1.z), uint(i2.z), 1u)) + iu.y +
                          uvec4(0u, uint(i1.y), uint(i2.y), 1u)) +
                   iu.x + uvec4(0u, uint(i1.x), uint(i2.x), 1u));

  // Gradients from a 7 x 7 grid folded onto an octahedron.
  float n_ = 0.142857142857;
  vec3 ns = n_ * D.wyz - D.xzx;

  uvec4 ju = p % 49u;
  vec4 x_ = vec4(ju / 7u);
  vec4 y_ = vec4(ju % 7u);

  vec4 x = x_ * ns.x + ns.yyyy;
  vec4 y = y_ * ns.x + ns.yyyy;
  vec4 h = 1.0 - abs(x) - abs(y);

  vec4 b0 = vec4(x.xy, y.xy);
  vec4 b1 = vec4(x.zw, y.zw);
  vec4 s0 = floor(b0) * 2.0 + 1.0;
  vec4 s1 = floor(b1) * 2.0 + 1.0;
  vec4 sh = -step(h, vec4(0.0));

  vec4 a0 = b0.xzyw + s0.xzyw * sh.xxyy;
  vec4 a1 = b1.xzyw + s1.xzyw * sh.zzww;

  vec3 p0 = vec3(a0.xy, h.x);
  vec3 p1 = vec3(a0.zw, h.y);
  vec3 p2 = vec3(a1.xy, h.z);
  vec3 p3 = vec3(a1.zw, h.w);

  vec4 norm = _tis(vec4(dot(p0, p0), dot(p1, p1), dot(p2, p2), dot(p3, p3)));
  p0 *= norm.x;
  p1 *= norm.y;
  p2 *= norm.z;
  p3 *= norm.w;

  vec4 m = max(0.6 - vec4(dot(x0, x0), dot(x1, x1), dot(x2, x2), dot(x3, x3)), 0.0);
  m = m * m;
  return 42.0 * dot(m * m, vec4(dot(p0, x0), dot(p1, x1), dot(p2, x2), dot(p3, x3)));
}

float fbm2(vec2 p)
{
  float sum = 0.0;
  float amp = 0.5;
  mat2 r = rot2(0.5);
  for (int i = 0; i < 5; ++i)
  {
    sum += amp * vnoise(p);
    p = r * p * 2.03 + 11.7;
    amp *= 0.5;
  }
  return sum / 0.96875;
}

float fbm3(vec3 p)
{
  float sum = 0.0;
  float amp = 0.5;
  for (int i = 0; i < 4; ++i)
  {
    sum += amp * snoise(p);
    p = p * 2.02 + vec3(5.1, 1.7, 9.3);
    amp *= 0.5;
  }
  return 0.5 + 0.5 * sum / 0.9375;
}

float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

// The picture fills maxUV of its texture. Linear reads stay half a texel inside it,
// so texels beyond the picture (or across a repeating edge) never blend in.
// Half a texel of inputTexture, from the kit's vertex stage.
flat in vec2 i_inputHalfTexel;
vec2 fxInputUV(vec2 p)
{
  vec2 h = i_inputHalfTexel;
  return max(min(fxClampUV(p) * maxUV, maxUV - h), h);
}
vec4 srcPM(vec2 p) { return texture(inputTexture, fxInputUV(p)); }

// A transparent texel has no colour of its own: black, not a division by zero.
vec3 fxStraight(vec4 pm) { return pm.a > 1e-4 ? pm.rgb / pm.a : vec3(0.0); }
vec3 srcRGB(vec2 p) { return fxStraight(srcPM(p)); }

// The codes of Mask_Source match the mask pass: 0 alpha, 1 luma key, 2 everything.
float maskAt(vec2 p)
{
  if (Scope < 0.5) return 1.0;
  int m = int(Mask_Source + 0.5);
  if (m == 2) return 1.0;
  vec4 s = srcPM(p);
  if (m != 1) return s.a;
  float k = smoothstep(Luma_Key - 0.04, Luma_Key + 0.04, luma(fxStraight(s)));
  return s.a >= 1e-4 ? k : 0.0;
}
