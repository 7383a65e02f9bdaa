// How a piece shows on screen: where its centre projects, how fast and how
// big it looks, how far from its centre it can colour a pixel, and which bin
// tile a pixel belongs to. The binning and render passes share it, so a
// tile's list never misses a piece that reaches one of its pixels.
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;

uniform float lastDt;
uniform float aspect;
uniform float mStretch;
uniform float mExpand;
uniform float mFlutA;
uniform vec2 viewSize;  // output pixels
uniform float binTile;  // output pixels per tile side

const float DCAM = 2.0;  // about two picture heights from the performer

struct PieceView {
  float persp;  // nearer is bigger
  vec2 cp;      // projected centre, aspect space
  vec2 vP;      // projected velocity
  float spd;
  float sz0;    // projected size
  float ext;    // reach around cp
};

PieceView viewPiece(vec4 s0, vec4 s2, float z)
{
  PieceView v;
  vec2 C = vec2(aspect * 0.5, 0.5);
  v.persp = DCAM / max(DCAM + z, 0.35);
  v.cp = C + (vec2(s0.x * aspect, s0.y) - C) * v.persp;
  v.vP = vec2(s0.z * aspect, s0.w) * v.persp;
  v.spd = length(v.vP);
  v.sz0 = s2.x * v.persp;
  v.ext = v.sz0 * (1.0 + mStretch * v.spd * 8.0) * (1.0 + mExpand) * 1.7 + mFlutA * 0.2 + v.spd * lastDt * 1.5;
  return v;
}

// Darkness of the contact shadow a piece hgt above the floor casts at sp
// (horizontal offset, stretched height offset from the floor line).
float contactShadow(vec2 sp, float sz0, float hgt)
{
  return exp(-dot(sp, sp) / max(2.0 * sz0 * sz0, 1e-6)) * exp(-max(hgt, 0.0) * 12.0) * 0.5;
}

// The bin tile holding the output pixel at uv.
ivec2 binOf(vec2 uv) { return ivec2(uv * viewSize / binTile); }

// Aspect-space bounds of a tile's pixels, grown by one pixel against
// rounding in binOf.
void binBounds(vec2 tile, out vec2 lo, out vec2 hi)
{
  vec2 A = vec2(aspect, 1.0);
  lo = (tile * binTile - 1.0) / viewSize * A;
  hi = ((tile + 1.0) * binTile + 1.0) / viewSize * A;
}
