#version 410 core
// Debris binning, one fragment per tile of the output: which pieces can touch
// the tile, by their reach or by their contact shadow. The render pass then
// visits only those instead of all of them for every pixel.
// DEBRIS_BIN_WORD_PIECES pieces per channel, as whole numbers, which a float
// holds exactly.
in vec2 uv;
out vec4 bins;

#include "debris_piece.glsl"

// A shadow this faint moves no output level; dropping the piece from the
// tile's list changes the floor by at most this much.
const float kFaintShadow = 1e-6;

void main()
{
  vec2 lo, hi;
  binBounds(floor(gl_FragCoord.xy), lo, hi);

  uint words[4] = uint[4](0u, 0u, 0u, 0u);
  for (int i = 0; i < DEBRIS_PIECES; ++i) {
    ivec2 at = ivec2(i, 0);
    float life = texelFetch(s1Tex, at, 0).x;
    if (life <= 0.0) continue;
    vec4 s0 = texelFetch(s0Tex, at, 0);
    PieceView v = viewPiece(s0, texelFetch(s2Tex, at, 0), texelFetch(s3Tex, at, 0).x);
    // Offset from the centre to the nearest point of the tile.
    vec2 d = max(max(lo - v.cp, v.cp - hi), 0.0);
    bool touches = dot(d, d) <= v.ext * v.ext;
    float hgt = s0.y - 0.03;
    if (!touches && hgt < 0.2 && lo.y < 0.08 && life >= 0.001) {
      vec2 sp = vec2(d.x, max(max(lo.y - 0.03, 0.03 - hi.y), 0.0) * 5.0);
      touches = contactShadow(sp, v.sz0, hgt) > kFaintShadow;
    }
    if (touches) words[i / DEBRIS_BIN_WORD_PIECES] |= 1u << uint(i % DEBRIS_BIN_WORD_PIECES);
  }
  bins = vec4(float(words[0]), float(words[1]), float(words[2]), float(words[3]));
}
