// The ten debris materials: how pieces spawn, move and collide, and how they
// are drawn. Each field goes to the debris shaders as the uniform of the same
// name.
#pragma once
#include <cstdint>

namespace orv {

struct DebrisMaterial {
  float mG;         // gravity scale; 0 <= mG < 0.5 floats, negative rises
  float mTau;       // drag time constant of a middle-sized piece, seconds
  float mInherit;   // share of the body's velocity taken at spawn
  float mPop;       // outward push from the outline, and the depth kick
  float mSpin;      // spin at spawn; also feeds the tilt speed
  float mFlutA;     // flutter amplitude, uv
  float mFlutW;     // flutter angular frequency; 0 turns flutter off
  float mStretch;   // stretch along the direction of travel per unit of speed
  float mExpand;    // growth over the life
  float mTwinkle;   // twinkle depth of glowing shapes
  float mAdditive;  // glow share of a cloud piece
  float mLife;      // life span, seconds
  float mSizeMin;   // smallest nominal half extent, uv of the picture height
  float mSizeMax;   // largest nominal half extent
  float mSpawn;     // spawn rate factor
  float mDrip;      // > 0 lets a still body drip from downward outlines
  float mQuant;     // > 0.5 snaps pieces to a grid of their own size
  float mTurb;      // random turbulence of the velocity
  std::int32_t mShape;  // drawing style 0..8
  float mSizeBy;    // how violent movement changes size
  float mRest;      // restitution against body, floor and walls
  float mFric;      // friction along surfaces and on the floor
  float mCollide;   // 1 collides, 0 never
};

inline constexpr int kDebrisMaterialCount = 10;

// Rows in the order of the "Material" labels from "Fragment" on.
extern const DebrisMaterial kDebrisMaterials[kDebrisMaterialCount];

// Row for a "Material" value: rounded to the nearest integer, "Auto" (1)
// takes the effect's default row, 2 and above take value - 2, clamped to
// 0..9. "None" (0) means no debris; callers decide that before asking.
int debrisMaterialRow(float materialValue, std::int32_t defaultMaterial);

const DebrisMaterial& debrisMaterial(int row);

}  // namespace orv
