// How a piece shows on screen: where its centre projects, how fast and how
// big it looks, and how far from its centre it can colour a pixel. The
// binning and render passes share it, so a tile's list never misses a piece
// that reaches one of its pixels. Expects the uniforms aspect, lastDt,
// mStretch, mExpand and mFlutA.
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
