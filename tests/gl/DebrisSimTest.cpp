// The debris simulation shader run directly on crafted 96 x 1 state textures:
// spawning, drag, floor, walls, body collision and leaving the frame.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DebrisTestUtil.h"
#include "framework/DebrisRenderText.h"

namespace {

using debristest::Drag;
using debristest::kPieces;
using debristest::Piece;
using debristest::SimInputs;
using debristest::State;

class DebrisSimTest : public orvtest::GLTest {
 protected:
  void SetUp() override {
    orvtest::GLTest::SetUp();
    if (HasFatalFailure()) return;
    runner = std::make_unique<orvtest::PassRunner>(orv::debrisProgramText(orv::DebrisPass::Sim));
    ASSERT_TRUE(runner->ok()) << runner->log();
  }
  void TearDown() override {
    runner.reset();
    for (GLuint t : textures) orvtest::deleteTexture(t);
    orvtest::GLTest::TearDown();
  }
  GLuint picture(int w, int h, float r, float g, float b, float a) {
    textures.push_back(orvtest::makeTexture(w, h, orvtest::solid(w, h, r, g, b, a)));
    return textures.back();
  }
  GLuint picture(int w, int h, const std::vector<float>& px) {
    textures.push_back(orvtest::makeTexture(w, h, px));
    return textures.back();
  }
  // Inputs under which every candidate point passes: opaque picture, a
  // body moving at 0.3 uv/s, the mask outline (wide blur 0.5) everywhere
  // and a full motion trail.
  SimInputs spawnEverywhere() {
    SimInputs in;
    in.fx = picture(16, 16, 0.5f, 0.5f, 0.5f, 1.0f);
    in.phys = picture(16, 16, 0.3f, 0.0f, 0.0f, 0.0f);
    in.field = picture(16, 16, 1.0f, 1.0f, 0.5f, 0.5f);
    in.motion = picture(16, 16, 1.0f, 0.0f, 0.0f, 0.0f);
    return in;
  }
  // Inputs under which nothing can spawn and nothing is hit: no body at all.
  SimInputs empty() {
    SimInputs in;
    in.fx = in.phys = in.field = in.motion = picture(16, 16, 0.0f, 0.0f, 0.0f, 0.0f);
    in.amount = 0.0f;
    return in;
  }
  State step(const State& s, const SimInputs& in) { return debristest::simulate(*runner, s, in); }

  static int countSpawned(const State& s) {
    int n = 0;
    for (const Piece& p : s) n += p.spawned > 0.5f ? 1 : 0;
    return n;
  }

  std::unique_ptr<orvtest::PassRunner> runner;
  std::vector<GLuint> textures;
};

// --- spawning ---------------------------------------------------------------

struct RateCase {
  const char* name;
  float amount, spawnRate, expected;
};

class DebrisSpawnRateTest : public DebrisSimTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(DebrisSpawnRateTest, DeadPieceSpawnsWithDocumentedProbability) {
  const RateCase& c = GetParam();
  SimInputs in = spawnEverywhere();
  in.amount = c.amount;
  in.mat.mSpawn = c.spawnRate;
  const orv::DebrisMaterial& m = in.mat;
  const int frames = 120;
  int spawned = 0;
  for (unsigned n = 1; n <= unsigned(frames); ++n) {
    in.seed = debristest::seedForFrame(n);
    const State out = step(State{}, in);
    for (const Piece& p : out) {
      if (p.spawned < 0.5f) continue;
      ++spawned;
      // A fresh piece: full life, flat, at the body's depth, inside the picture.
      EXPECT_EQ(p.life, 1.0f);
      EXPECT_EQ(p.z, 0.0f);
      EXPECT_EQ(p.angle, 0.0f);
      EXPECT_EQ(p.tilt, 0.0f);
      EXPECT_TRUE(p.x >= 0.0f && p.x <= 1.0f && p.y >= 0.0f && p.y <= 1.0f);
      EXPECT_TRUE(p.lifeS >= 0.6f && p.lifeS <= 1.4f) << p.lifeS;
      EXPECT_TRUE(p.phase >= 0.0f && p.phase <= 97.0f) << p.phase;
      EXPECT_TRUE(p.size >= m.mSizeMin * 0.4f - 1e-7f && p.size <= m.mSizeMax * 2.0f + 1e-7f) << p.size;
    }
  }
  const double rate = double(spawned) / double(frames * kPieces);
  // 11520 draws: binomial spread is at most 0.005; the rest allows for the hash not being an ideal generator.
  EXPECT_NEAR(rate, c.expected, 0.03) << spawned;
}

INSTANTIATE_TEST_SUITE_P(Rates, DebrisSpawnRateTest,
                         ::testing::Values(RateCase{"DefaultDebris", 0.35f, 1.0f, 0.21f},
                                           RateCase{"Capped", 1.0f, 3.0f, 0.95f},
                                           RateCase{"Water", 0.5f, 2.2f, 0.66f}, RateCase{"Off", 0.0f, 1.0f, 0.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

struct StillCase {
  const char* name;
  float drip;
  float outlineSign;  // +1: body above (outline faces down), -1: body below
  bool expectSpawns;
};

class DebrisStillBodyTest : public DebrisSimTest, public ::testing::WithParamInterface<StillCase> {};

TEST_P(DebrisStillBodyTest, StillBodySpawnsOnlyDripsFromDownwardOutlines) {
  const StillCase& c = GetParam();
  // Wide blur rising or falling linearly with height: a horizontal outline
  // band across the whole picture, with the body on one side.
  const int w = 16, h = 64;
  std::vector<float> field(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float* p = &field[(std::size_t(y) * w + x) * 4];
      const float v = (float(y) + 0.5f) / float(h);
      p[0] = 1.0f;
      p[1] = 0.5f;
      p[2] = 0.5f + c.outlineSign * (v - 0.5f) * 0.8f;
      p[3] = 0.5f;
    }
  SimInputs in;
  in.fx = picture(16, 16, 0.5f, 0.5f, 0.5f, 1.0f);
  in.phys = picture(16, 16, 0.0f, 0.0f, 0.0f, 0.0f);  // still body
  in.field = picture(w, h, field);
  in.motion = in.phys;
  in.mat = orv::debrisMaterial(3);  // "Water"
  in.mat.mDrip = c.drip;
  in.amount = 1.0f;
  int spawned = 0;
  for (unsigned n = 1; n <= 40; ++n) {
    in.seed = debristest::seedForFrame(n);
    const State out = step(State{}, in);
    for (const Piece& p : out) {
      if (p.spawned < 0.5f) continue;
      ++spawned;
      // Drips leave straight down, slowly, and stay at the body's depth.
      EXPECT_EQ(p.vx, 0.0f);
      EXPECT_EQ(p.vy, -0.05f);
      EXPECT_EQ(p.zv, 0.0f);
    }
  }
  if (c.expectSpawns)
    EXPECT_GT(spawned, 20);
  else
    EXPECT_EQ(spawned, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DebrisStillBodyTest,
                         ::testing::Values(StillCase{"NoDripMaterial", 0.0f, 1.0f, false},
                                           StillCase{"DripsBelowBody", 1.0f, 1.0f, true},
                                           StillCase{"NoDripAboveBody", 1.0f, -1.0f, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct MotionCase {
  const char* name;
  float useMotion, trail;
  bool expectSpawns;
};

class DebrisMotionGateTest : public DebrisSimTest, public ::testing::WithParamInterface<MotionCase> {};

TEST_P(DebrisMotionGateTest, WeakMotionTrailNeverSpawns) {
  const MotionCase& c = GetParam();
  SimInputs in = spawnEverywhere();
  in.motion = picture(16, 16, c.trail, 0.0f, 0.0f, 0.0f);
  in.useMotion = c.useMotion;
  int spawned = 0;
  for (unsigned n = 1; n <= 20; ++n) {
    in.seed = debristest::seedForFrame(n);
    spawned += countSpawned(step(State{}, in));
  }
  if (c.expectSpawns)
    EXPECT_GT(spawned, 20 * kPieces / 3);
  else
    EXPECT_EQ(spawned, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DebrisMotionGateTest,
                         ::testing::Values(MotionCase{"BelowThreshold", 1.0f, 0.29f, false},
                                           MotionCase{"AboveThreshold", 1.0f, 0.31f, true},
                                           MotionCase{"MotionFieldUnused", 0.0f, 0.0f, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct GravityCase {
  const char* name;
  int row;
  float lo, hi;
};

class DebrisSpawnGravityTest : public DebrisSimTest, public ::testing::WithParamInterface<GravityCase> {};

TEST_P(DebrisSpawnGravityTest, GravityFollowsMaterial) {
  const GravityCase& c = GetParam();
  SimInputs in = spawnEverywhere();
  in.mat = orv::debrisMaterial(c.row);
  int seen = 0;
  for (unsigned n = 1; n <= 4; ++n) {
    in.seed = debristest::seedForFrame(n);
    for (const Piece& p : step(State{}, in)) {
      if (p.spawned < 0.5f) continue;
      ++seen;
      EXPECT_TRUE(p.grav >= c.lo - 1e-6f && p.grav <= c.hi + 1e-6f) << p.grav;
    }
  }
  EXPECT_GT(seen, 50);
}

INSTANTIATE_TEST_SUITE_P(Materials, DebrisSpawnGravityTest,
                         ::testing::Values(GravityCase{"FragmentFloats", 0, 0.02f, 0.14f},
                                           GravityCase{"LightFloats", 6, 0.02f, 0.14f},
                                           GravityCase{"SolidFalls", 1, 4.9f * 0.8f, 4.9f * 1.2f},
                                           GravityCase{"GasRises", 5, -0.9f * 1.2f, -0.9f * 0.8f}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- motion ---------------------------------------------------------------

struct FloorCase {
  const char* name;
  float rest, ground, collide;
  bool hitsFloor;
  float vy;
};

class DebrisFloorTest : public DebrisSimTest, public ::testing::WithParamInterface<FloorCase> {};

TEST_P(DebrisFloorTest, PieceMeetsFloorAtMinusPointTwo) {
  const FloorCase& c = GetParam();
  SimInputs in = empty();
  in.collide = c.collide;
  in.ground = c.ground;
  in.mat = orv::debrisMaterial(0);
  in.mat.mRest = c.rest;
  in.mat.mTau = 0.5f;
  in.mat.mSizeMin = in.mat.mSizeMax = 0.02f;
  in.mat.mFric = 0.4f;
  const double dt = in.dt;
  const Drag drag(in.mat, 0.02, 1.0, dt);

  State s{};
  Piece& p = s[0];
  p.x = 0.5f;
  p.y = 0.035f;
  p.vx = 0.3f;
  p.vy = float(drag.gy + (-0.2 - drag.gy) / drag.k);  // -0.2 once drag has acted
  p.life = 1.0f;
  p.grav = 1.0f;
  p.size = 0.02f;
  p.lifeS = 1.0f;
  p.tilt = 0.5f;
  const Piece o = step(s, in)[0];

  const double vxPre = drag.vx(0.3), yPre = 0.035 + drag.dy(double(p.vy), dt);
  // Float arithmetic on values near 0.1: a few ulps.
  const double tol = 2e-5;
  if (c.hitsFloor) {
    EXPECT_NEAR(o.y, 0.03 + 0.02 * 0.5, tol);
    EXPECT_NEAR(o.vx, vxPre * (1.0 - 0.4 * 0.7) * std::exp(-dt * 6.0 * 0.4), tol);
    EXPECT_NEAR(o.tilt, 0.375, tol);  // a quarter of the way to lying flat
  } else {
    EXPECT_NEAR(o.y, yPre, tol);
    EXPECT_NEAR(o.vx, vxPre, tol);
    EXPECT_NEAR(o.tilt, 0.5, tol);
  }
  EXPECT_NEAR(o.vy, c.vy, tol);
}

INSTANTIATE_TEST_SUITE_P(Cases, DebrisFloorTest,
                         ::testing::Values(FloorCase{"SettlesAtOnce", 0.25f, 1.0f, 1.0f, true, 0.0f},
                                           FloorCase{"Rebounds", 0.45f, 1.0f, 1.0f, true, 0.09f},
                                           FloorCase{"NoGround", 0.25f, 0.0f, 1.0f, false, -0.2f},
                                           FloorCase{"NoCollide", 0.25f, 1.0f, 0.0f, false, -0.2f}),
                         [](const auto& info) { return std::string(info.param.name); });

struct WallCase {
  const char* name;
  float collide, ground;
  bool bounces;
};

class DebrisWallTest : public DebrisSimTest, public ::testing::WithParamInterface<WallCase> {};

TEST_P(DebrisWallTest, SideWallsNeedCollideOnly) {
  const WallCase& c = GetParam();
  SimInputs in = empty();
  in.collide = c.collide;
  in.ground = c.ground;
  in.mat = orv::debrisMaterial(1);
  const float mid = (in.mat.mSizeMin + in.mat.mSizeMax) * 0.5f;
  const Drag drag(in.mat, mid, 1.0, in.dt);
  State s{};
  for (int k = 0; k < 2; ++k) {
    Piece& p = s[k];
    p.x = k == 0 ? 0.005f : 0.995f;
    p.vx = k == 0 ? -0.6f : 0.6f;
    p.y = 0.5f;
    p.life = 1.0f;
    p.grav = 1.0f;
    p.size = mid;
    p.lifeS = 1.0f;
  }
  const State out = step(s, in);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const double v0 = s[k].vx, xPre = s[k].x + drag.dx(v0), vxPre = drag.vx(v0);
    // Float arithmetic on values below 1: a few ulps.
    if (c.bounces) {
      EXPECT_EQ(out[k].x, k == 0 ? 0.0f : 1.0f);
      EXPECT_NEAR(out[k].vx, -vxPre * in.mat.mRest, 1e-5);
    } else {
      EXPECT_NEAR(out[k].x, xPre, 1e-5);
      EXPECT_NEAR(out[k].vx, vxPre, 1e-5);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DebrisWallTest,
                         ::testing::Values(WallCase{"GroundOffKeepsWalls", 1.0f, 0.0f, true},
                                           WallCase{"CollideOff", 0.0f, 1.0f, false},
                                           WallCase{"Both", 1.0f, 1.0f, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BodyCase {
  const char* name;
  float collide, ground;
};

class DebrisBodyTest : public DebrisSimTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(DebrisBodyTest, PieceBouncesOffBodyFlank) {
  const BodyCase& c = GetParam();
  // Body in the right half; its wide blur rises linearly to the right, so
  // the outward normal at any point inside is (-1, 0).
  const int w = 64, h = 16;
  std::vector<float> field(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float* p = &field[(std::size_t(y) * w + x) * 4];
      p[0] = x >= w / 2 ? 1.0f : 0.0f;
      p[1] = 0.5f;
      p[2] = (float(x) + 0.5f) / float(w);
      p[3] = 0.0f;
    }
  SimInputs in = empty();
  in.field = picture(w, h, field);
  in.collide = c.collide;
  in.ground = c.ground;
  in.aspect = 1.5f;
  in.mat = orv::debrisMaterial(1);  // "Solid": restitution 0.45, friction 0.3
  const float mid = (in.mat.mSizeMin + in.mat.mSizeMax) * 0.5f;
  const Drag drag(in.mat, mid, 0.0, in.dt);
  State s{};
  Piece& p = s[0];
  p.x = 0.6f;
  p.y = 0.5f;
  p.vx = 0.5f;
  p.vy = 0.2f;
  p.life = 0.5f;  // old enough to collide
  p.size = mid;
  p.lifeS = 1.0f;
  const Piece o = step(s, in)[0];

  const double vxPre = drag.vx(0.5), vyPre = drag.vy(0.2);
  const double xPre = 0.6 + drag.dx(0.5), yPre = 0.5 + drag.dy(0.2, in.dt);
  const double r = 0.45 * c.collide, fr = 0.3 * c.collide;
  const double push = (0.004 / 1.5) * c.collide;  // pen is 0.004 where the soft mask is 0.5
  // Linear filtering of a 64-texel ramp and float arithmetic: well below 1e-4.
  const double tol = 1e-4;
  if (c.collide > 0.0f) {
    EXPECT_NEAR(o.vx, -r * vxPre, tol);
    EXPECT_NEAR(o.vy, vyPre * (1.0 - fr), tol);
    EXPECT_NEAR(o.x, xPre - push, tol);
  } else {
    EXPECT_NEAR(o.vx, vxPre, tol);
    EXPECT_NEAR(o.vy, vyPre, tol);
    EXPECT_NEAR(o.x, xPre, tol);
  }
  EXPECT_NEAR(o.y, yPre, tol);
}

INSTANTIATE_TEST_SUITE_P(Cases, DebrisBodyTest,
                         ::testing::Values(BodyCase{"Full", 1.0f, 1.0f}, BodyCase{"GroundOffKeepsBody", 1.0f, 0.0f},
                                           BodyCase{"HalfCollide", 0.5f, 1.0f}, BodyCase{"CollideOff", 0.0f, 1.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FallCase {
  const char* name;
  float collide, ground;
  bool fallsOut;
};

class DebrisFallTest : public DebrisSimTest, public ::testing::WithParamInterface<FallCase> {};

TEST_P(DebrisFallTest, WithoutFloorPiecesFallOutAndDieBelowFrame) {
  const FallCase& c = GetParam();
  SimInputs in = empty();
  in.collide = c.collide;
  in.ground = c.ground;
  in.mat = orv::debrisMaterial(1);
  State s{};
  s[0].x = 0.5f;
  s[0].y = 0.1f;
  s[0].life = 1.0f;
  s[0].grav = 4.9f;
  s[0].size = 0.02f;
  s[0].lifeS = 1.4f;
  bool wentBelowFloor = false;
  int frame = 0;
  for (; frame < 90 && s[0].life > 0.0f; ++frame) {
    const float yBefore = s[0].y;
    s = step(s, in);
    if (s[0].life > 0.0f) {
      EXPECT_GE(s[0].y, -0.2f) << frame;
      wentBelowFloor = wentBelowFloor || s[0].y < 0.03f;
    } else {
      EXPECT_GE(yBefore, -0.2f);
      EXPECT_LT(s[0].y, -0.2f);
    }
  }
  if (c.fallsOut) {
    EXPECT_EQ(s[0].life, 0.0f);
    EXPECT_TRUE(wentBelowFloor);
  } else {
    EXPECT_GT(s[0].life, 0.0f);
    EXPECT_NEAR(s[0].y, 0.03f + 0.01f, 1e-6f);  // resting on the floor
    EXPECT_EQ(s[0].vy, 0.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DebrisFallTest,
                         ::testing::Values(FallCase{"CollideOff", 0.0f, 1.0f, true},
                                           FallCase{"GroundOff", 1.0f, 0.0f, true},
                                           FallCase{"Floor", 1.0f, 1.0f, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DebrisSimTest, RisingPieceIgnoresFloorAndDiesAboveFrame) {
  SimInputs in = empty();
  in.mat = orv::debrisMaterial(5);  // "Gas Fire"
  in.mat.mTurb = 0.0f;              // a steady rise
  const float mid = (in.mat.mSizeMin + in.mat.mSizeMax) * 0.5f;
  State s{};
  for (int k = 0; k < 2; ++k) {
    s[k].x = 0.5f;
    s[k].life = 1.0f;
    s[k].grav = -0.9f;
    s[k].size = mid;
    s[k].lifeS = 1.4f;
  }
  s[0].y = 0.02f;  // below the floor height
  s[1].y = 1.2f;
  State out = step(s, in);
  // Not lifted onto the floor: only its own slow rise.
  EXPECT_GT(out[0].y, 0.02f);
  EXPECT_LT(out[0].y, 0.03f);
  for (int frame = 0; frame < 120 && out[1].life > 0.0f; ++frame) {
    const float yBefore = out[1].y;
    out = step(out, in);
    if (out[1].life > 0.0f) {
      EXPECT_GT(out[1].y, yBefore);
      EXPECT_LE(out[1].y, 1.35f);
    } else {
      EXPECT_GT(out[1].y, 1.35f);
    }
  }
  EXPECT_EQ(out[1].life, 0.0f);
}

struct DragCase {
  const char* name;
  int row;
};

class DebrisDragTest : public DebrisSimTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(DebrisDragTest, TrajectoryDoesNotDependOnFrameRate) {
  const int row = GetParam().row;
  SimInputs in = empty();
  in.collide = 0.0f;  // free flight
  in.mat = orv::debrisMaterial(row);
  in.mat.mTurb = 0.0f;
  const float mid = (in.mat.mSizeMin + in.mat.mSizeMax) * 0.5f;
  State s{};
  s[0].x = 0.3f;
  s[0].y = 0.9f;
  s[0].vx = 0.2f;
  s[0].vy = 0.5f;
  s[0].life = 1.0f;
  s[0].grav = in.mat.mG;
  s[0].size = mid;
  s[0].lifeS = 1.4f;
  const double T = 0.5;
  const Drag whole(in.mat, mid, in.mat.mG, T);
  const double xRef = 0.3 + whole.dx(0.2), yRef = 0.9 + whole.dy(0.5, T);
  const double vxRef = whole.vx(0.2), vyRef = whole.vy(0.5);
  for (int fps : {30, 120}) {
    SCOPED_TRACE(fps);
    in.dt = 1.0f / float(fps);
    State st = s;
    for (int k = 0; k < int(T * fps + 0.5); ++k) st = step(st, in);
    // Exact per-step solution: only float rounding accumulates (60 steps of ~1e-7).
    EXPECT_NEAR(st[0].x, xRef, 2e-4);
    EXPECT_NEAR(st[0].y, yRef, 2e-4);
    EXPECT_NEAR(st[0].vx, vxRef, 2e-4);
    EXPECT_NEAR(st[0].vy, vyRef, 1e-4 * std::max(1.0, std::abs(vyRef)));
  }
}

INSTANTIATE_TEST_SUITE_P(Materials, DebrisDragTest, ::testing::Values(DragCase{"Solid", 1}, DragCase{"LeafPaper", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
