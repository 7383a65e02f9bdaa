// Inertia physics pass (optical flow, carry-over, spring) and the inertia smoothing
// pass on real GL, on crafted mask fields.
#include <cmath>
#include <complex>
#include <vector>

#include <gtest/gtest.h>

#include "FieldPassUtil.h"
#include "GLTestSupport.h"
#include "orv_shaders.h"

namespace {

using orvtest::fields::Image;
using orvtest::fields::Lcg;
using orvtest::fields::Rgba;
using orvtest::fields::runPass;
using orvtest::fields::smoothstepRef;
using orvtest::fields::Textures;

using PhysicsFieldTest = orvtest::GLTest;

constexpr double kPi = 3.14159265358979323846;
constexpr float kSpringK = 101.0f;
const float kSpringC = float(2.0 * 0.35 * std::sqrt(101.0));

// Runs the physics program the way the frame does: both stages on the same inputs,
// stage 0 into the spring state, stage 1 into the physics field, then both outputs
// become the next frame's inputs.
class PhysicsSim {
 public:
  PhysicsSim(Textures& tex, int w, int h) : tex_(tex), pass_(orv::shaders::physics_frag), w_(w), h_(h) {
    phys = Image(w, h);
    spring = Image(w, h);
    fieldTex_ = tex_.upload(Image(w, h));
    physTex_ = tex_.upload(phys);
    springTex_ = tex_.upload(spring);
  }
  bool ok() const { return pass_.ok(); }
  const std::string& log() const { return pass_.log(); }

  void setState(const Image& physics, const Image& springState) {
    phys = physics;
    spring = springState;
    tex_.replace(physTex_, phys);
    tex_.replace(springTex_, spring);
  }

  void step(const Image& field, float warm, float dt, float inertia) {
    tex_.replace(fieldTex_, field);
    pass_.texture("fieldTex", 0, fieldTex_)
        .texture("physTex", 1, physTex_)
        .texture("physVTex", 2, springTex_)
        .set("fieldTexel", 1.0f / w_, 1.0f / h_)
        .set("dt", dt)
        .set("warm", warm)
        .set("inertia", inertia);
    pass_.set("stage", 0.0f);
    Image springOut = runPass(pass_, w_, h_);
    pass_.set("stage", 1.0f);
    Image physOut = runPass(pass_, w_, h_);
    setState(physOut, springOut);
  }

  Image phys;    // rg body velocity, ba displacement
  Image spring;  // rg spring velocity, b soft mask, a luma of the last field

 private:
  Textures& tex_;
  orvtest::PassRunner pass_;
  int w_, h_;
  GLuint fieldTex_ = 0, physTex_ = 0, springTex_ = 0;
};

// Field 480 x 270 scaled down: an aspect, so x and y texel sizes differ.
constexpr int kW = 128;
constexpr int kH = 72;
constexpr float kDt = 1.0f / 60.0f;

// Soft disc (g) of radius 20 texels whose luma (a) carries a checker of sines that
// moves with it, centred at (cx, cy) in uv.
constexpr double kDiscRadius = 20.0;
Image texturedDisc(double cx, double cy) {
  Image img(kW, kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const double X = x + 0.5 - cx * kW;
      const double Y = y + 0.5 - cy * kH;
      const double g = 1.0 / (1.0 + std::exp((std::hypot(X, Y) - kDiscRadius) / 2.0));
      const double a = g * (0.5 + 0.4 * std::sin(2 * kPi * X / 8.0) * std::sin(2 * kPi * Y / 8.0));
      img.set(x, y, {g > 0.5 ? 1.0f : 0.0f, float(g), float(g), float(a)});
    }
  return img;
}

TEST_F(PhysicsFieldTest, ColdPassWritesZeroButRecordsTheSignal) {
  Textures tex;
  PhysicsSim sim(tex, kW, kH);
  ASSERT_TRUE(sim.ok()) << sim.log();
  // Stale, moving state and a moving picture: a cold pass must still report nothing.
  Image phys(kW, kH), spring(kW, kH);
  Lcg rng(9);
  for (float& v : phys.px) v = rng.next() * 0.16f - 0.08f;
  for (float& v : spring.px) v = rng.next() * 2.0f - 1.0f;
  sim.setState(phys, spring);
  const Image field = texturedDisc(0.52, 0.47);
  sim.step(field, 0.0f, kDt, 1.0f);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      for (int c = 0; c < 4; ++c) ASSERT_EQ(sim.phys.at(x, y, c), 0.0f) << x << "," << y << " channel " << c;
      ASSERT_EQ(sim.spring.at(x, y, 0), 0.0f);
      ASSERT_EQ(sim.spring.at(x, y, 1), 0.0f);
      // Texel-centre reads through the linear filter: uv rounds a hair off centre, and
      // neighbours differ by up to 0.8, so about 1e-6.
      ASSERT_NEAR(sim.spring.at(x, y, 2), field.at(x, y, 1), 1e-5f) << "soft mask kept for the next frame";
      ASSERT_NEAR(sim.spring.at(x, y, 3), field.at(x, y, 3), 1e-5f) << "luma kept for the next frame";
    }
}

TEST_F(PhysicsFieldTest, StillPictureGivesZeroVelocity) {
  Textures tex;
  PhysicsSim sim(tex, kW, kH);
  ASSERT_TRUE(sim.ok()) << sim.log();
  const Image field = texturedDisc(0.5, 0.5);
  // Two cold frames, then warm ones, as after the field targets are created.
  for (int frame = 0; frame < 5; ++frame) {
    sim.step(field, frame < 2 ? 0.0f : 1.0f, kDt, 1.0f);
    float maxAbs = 0.0f;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        for (int c = 0; c < 2; ++c) {
          maxAbs = std::max(maxAbs, std::abs(sim.phys.at(x, y, c)));
          maxAbs = std::max(maxAbs, std::abs(sim.phys.at(x, y, c + 2)));
          maxAbs = std::max(maxAbs, std::abs(sim.spring.at(x, y, c)));
        }
    // Identical frames give an exactly zero time derivative.
    EXPECT_EQ(maxAbs, 0.0f) << "frame " << frame;
  }
}

TEST_F(PhysicsFieldTest, MovingDiscGivesBodyVelocity) {
  struct Case {
    float vx, vy;  // uv per second; about a third of a texel per frame
  };
  const Case cases[] = {{0.15f, 0.0f}, {-0.15f, 0.0f}, {0.0f, 0.25f}, {0.0f, -0.25f}, {0.1f, -0.17f}};
  Textures tex;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "velocity " << c.vx << ", " << c.vy);
    PhysicsSim sim(tex, kW, kH);
    ASSERT_TRUE(sim.ok()) << sim.log();
    const double cx = 0.5, cy = 0.5;
    sim.step(texturedDisc(cx, cy), 0.0f, kDt, 1.0f);  // cold frame: only records the signal
    sim.step(texturedDisc(cx + c.vx * kDt, cy + c.vy * kDt), 1.0f, kDt, 1.0f);

    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const double X = x + 0.5 - cx * kW, Y = y + 0.5 - cy * kH;
        if (std::hypot(X, Y) > kDiscRadius - 3.0) continue;
        sx += sim.phys.at(x, y, 0);
        sy += sim.phys.at(x, y, 1);
        ++n;
      }
    sx /= n;
    sy /= n;
    // The first warm frame moves 60 % of the way from the carried-over 0 to the measurement.
    const double ex = 0.6 * c.vx, ey = 0.6 * c.vy;
    const double speed = std::hypot(ex, ey);
    // Mean: a 1/3-texel move of an 8-texel pattern, read bilinearly, plus the 2 % bias of
    // the regularisation; measured within 6 %, allowed 10 %.
    EXPECT_NEAR(sx, ex, 0.1 * speed);
    EXPECT_NEAR(sy, ey, 0.1 * speed);
    // Each texel: the window sees different parts of the pattern; worst seen about 30 %.
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const double X = x + 0.5 - cx * kW, Y = y + 0.5 - cy * kH;
        if (std::hypot(X, Y) > kDiscRadius - 3.0) continue;
        ASSERT_NEAR(sim.phys.at(x, y, 0), ex, 0.35 * speed) << x << "," << y;
        ASSERT_NEAR(sim.phys.at(x, y, 1), ey, 0.35 * speed) << x << "," << y;
      }
  }
}

// Sum of the 5 x 5 window weights exp(-(i^2 + j^2) / 4).
double windowWeightSum() {
  double s = 0.0;
  for (int j = -2; j <= 2; ++j)
    for (int i = -2; i <= 2; ++i) s += std::exp(-(i * i + j * j) * 0.25);
  return s;
}

TEST_F(PhysicsFieldTest, MeasuredSpeedIsGatedAndClamped) {
  // Soft mask ramping in x (slope 10 per uv around u = 0.5, flat in y), so the window
  // sees one exact gradient; last frame's soft mask was lower by delta everywhere.
  const float slope = 10.0f;
  Image field(kW, kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const float g = std::clamp(0.5f + slope * ((x + 0.5f) / kW - 0.5f), 0.0f, 1.0f);
      field.set(x, y, {g, g, g, 0.0f});
    }
  struct Case {
    const char* name;
    float delta;
    float inertia;
  };
  const Case cases[] = {
      {"below the noise gate", 0.005f, 1.0f},    // |vn| 0.029
      {"inside the noise gate", 0.012f, 1.0f},   // |vn| 0.071
      {"plain measurement", 0.02f, 1.0f},        // |vn| 0.118, acceleration 4.2
      {"double inertia drive", 0.02f, 2.0f},
      {"speed and acceleration clamp", 1.0f, 1.0f},   // |vn| 5.9 -> 4, acceleration 144 -> 6
      {"clamps in the other direction", -1.0f, 1.0f},
  };
  const int px = kW / 2, py = kH / 2;  // window (+-4 texels) stays on the linear part of the ramp
  Textures tex;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhysicsSim sim(tex, kW, kH);
    ASSERT_TRUE(sim.ok()) << sim.log();
    Image spring(kW, kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) spring.set(x, y, {0.0f, 0.0f, field.at(x, y, 1) - c.delta, 0.0f});
    sim.setState(Image(kW, kH), spring);
    sim.step(field, 1.0f, kDt, c.inertia);

    // Reference: sig = 0.75 g, so gradient G = 7.5 per uv and time derivative 0.75 delta / dt.
    const double G = 0.75 * slope, t = 0.75 * c.delta / kDt, sw = windowWeightSum();
    const double sxx = G * G * sw, sxt = G * t * sw, lambda = 0.02 * sxx + 0.001;
    double vn = -(lambda * sxt) / std::max((sxx + lambda) * lambda, 1e-6);
    vn = std::clamp(vn, -4.0, 4.0);
    vn *= smoothstepRef(0.03f, 0.09f, float(std::abs(vn)));
    ASSERT_GT(sxx, 200.0);  // full confidence
    const double vel = 0.6 * vn;
    const double acc = std::clamp(vel / kDt, -6.0, 6.0);
    const double sv = -3.0 * c.inertia * acc * kDt;
    const double d = sv * kDt;
    // Float sums of exact linear samples; relative 1e-4 of the values.
    EXPECT_NEAR(sim.phys.at(px, py, 0), vel, 1e-4 * std::abs(vel) + 1e-7);
    EXPECT_NEAR(sim.phys.at(px, py, 1), 0.0, 1e-7);
    EXPECT_NEAR(sim.spring.at(px, py, 0), sv, 1e-4 * std::abs(sv) + 1e-7);
    EXPECT_NEAR(sim.phys.at(px, py, 2), d, 1e-4 * std::abs(d) + 1e-9);
    EXPECT_NEAR(sim.phys.at(px, py, 3), 0.0, 1e-9);
  }
}

TEST_F(PhysicsFieldTest, DisplacementStaysWithinLimit) {
  struct Case {
    float d0, v0;  // displacement (uv) and spring velocity (uv/s) of last frame
  };
  const Case cases[] = {{0.075f, 2.0f}, {-0.075f, -2.0f}, {0.075f, 0.2f}, {0.05f, 0.0f}, {0.08f, 5.0f}};
  Textures tex;
  const int w = 8, h = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "d0 " << c.d0 << " v0 " << c.v0);
    PhysicsSim sim(tex, w, h);
    ASSERT_TRUE(sim.ok()) << sim.log();
    // y mirrors x, so both components and both signs are seen.
    sim.setState(Image(w, h, {0.0f, 0.0f, c.d0, -c.d0}), Image(w, h, {c.v0, -c.v0, 0.0f, 0.0f}));
    sim.step(Image(w, h), 1.0f, kDt, 1.0f);  // empty field: no body motion, no drive
    const float sv = c.v0 + (-kSpringK * c.d0 - kSpringC * c.v0) * kDt;
    const float d = std::clamp(c.d0 + sv * kDt, -0.08f, 0.08f);
    // Float arithmetic on both sides.
    EXPECT_NEAR(sim.spring.at(3, 3, 0), sv, 1e-5f);
    EXPECT_NEAR(sim.spring.at(3, 3, 1), -sv, 1e-5f);
    EXPECT_NEAR(sim.phys.at(3, 3, 2), d, 1e-6f);
    EXPECT_NEAR(sim.phys.at(3, 3, 3), -d, 1e-6f);
    EXPECT_LE(std::abs(sim.phys.at(3, 3, 2)), 0.08f);
  }
}

TEST_F(PhysicsFieldTest, CarriedVelocityDecaysFasterOutsideTheBody) {
  struct Case {
    const char* name;
    float soft;     // uniform soft mask: no structure, so no new measurement
    bool hole;      // centre texel starts at 0: its velocity comes from the neighbours
    double rate;    // decay per second
    double share;   // part of the carried velocity that arrives
  };
  const Case cases[] = {
      {"outside the body", 0.0f, false, 4.0, 1.0},
      {"inside the body", 1.0f, false, 1.5, 1.0},
      {"on the outline", 0.5f, false, 2.75, 1.0},
      // mix(neighbours, own 0, 0.35): 65 % of the surrounding velocity.
      {"spreads from the neighbours", 0.0f, true, 4.0, 0.65},
  };
  const int w = 16, h = 16;
  const float dt = 1.0f / 30.0f;
  const float v[2] = {0.5f, -0.3f};
  Textures tex;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhysicsSim sim(tex, w, h);
    ASSERT_TRUE(sim.ok()) << sim.log();
    Image phys(w, h, {v[0], v[1], 0.0f, 0.0f});
    if (c.hole) phys.set(8, 8, {});
    sim.setState(phys, Image(w, h));
    sim.step(Image(w, h, {c.soft, c.soft, c.soft, 0.0f}), 1.0f, dt, 0.0f);
    for (int k = 0; k < 2; ++k)
      // exp in float: relative 1e-5.
      EXPECT_NEAR(sim.phys.at(8, 8, k), v[k] * c.share * std::exp(-dt * c.rate), 1e-5) << "component " << k;
  }
}

TEST_F(PhysicsFieldTest, NeighbourVelocityFavoursTheBody) {
  // Soft mask 0.2 right of column 8 and 0 left of it (0.1 on column 8, which has no
  // velocity); each side moves its own way. The contrast is kept low so there is too
  // little structure (tr < 20) for a measurement: only the carried-over velocity counts.
  const int w = 16, h = 16, cx = 8, cy = 8;
  const float vR[2] = {0.6f, 0.2f}, vL[2] = {-0.4f, 0.1f};
  Image field(w, h), phys(w, h), spring(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float g = x > cx ? 0.2f : x < cx ? 0.0f : 0.1f;
      field.set(x, y, {g, g, g, 0.0f});
      spring.set(x, y, {0.0f, 0.0f, g, 0.0f});  // still picture
      if (x > cx) phys.set(x, y, {vR[0], vR[1], 0.0f, 0.0f});
      if (x < cx) phys.set(x, y, {vL[0], vL[1], 0.0f, 0.0f});
    }
  Textures tex;
  PhysicsSim sim(tex, w, h);
  ASSERT_TRUE(sim.ok()) << sim.log();
  sim.setState(phys, spring);
  sim.step(field, 1.0f, kDt, 0.0f);

  // Eight taps on a circle of 2.5 texels, each weighted 0.3 + soft mask there.
  const double u = (cx + 0.5) / w, v = (cy + 0.5) / h;
  double nbr[2] = {0, 0}, wsum = 0;
  for (int k = 0; k < 8; ++k) {
    const double a = 2 * kPi * k / 8;
    const float su = float(u + std::cos(a) * 2.5 / w), sv = float(v + std::sin(a) * 2.5 / h);
    const double wk = 0.3 + field.sample(su, sv, 1);
    for (int c = 0; c < 2; ++c) nbr[c] += wk * phys.sample(su, sv, c);
    wsum += wk;
  }
  // Own velocity 0, so 65 % of the neighbours'; outside the body it decays at 4 per second.
  const double keep = std::exp(-kDt * 4.0);
  for (int c = 0; c < 2; ++c) {
    const double expected = 0.65 * nbr[c] / wsum * keep;
    // Bilinear taps between texels of equal value, float sums: 1e-6.
    EXPECT_NEAR(sim.phys.at(cx, cy, c), expected, 1e-6) << "component " << c;
  }
  // Weighted 0.5 against 0.3, x comes out near 0.103; an unweighted mean would give 0.046.
  EXPECT_GT(sim.phys.at(cx, cy, 0), 0.08f);
}

TEST_F(PhysicsFieldTest, UndrivenSpringRingsAtAbout1p6HzWithDamping0p35) {
  for (const float dt : {1.0f / 60.0f, 1.0f / 240.0f}) {
    SCOPED_TRACE(testing::Message() << "dt " << dt);
    const int w = 8, h = 8;
    Textures tex;
    PhysicsSim sim(tex, w, h);
    ASSERT_TRUE(sim.ok()) << sim.log();
    sim.setState(Image(w, h, {0.0f, 0.0f, 0.05f, -0.03f}), Image(w, h));
    const int frames = int(std::lround(1.5 / dt));
    std::vector<double> xs{0.05};
    float cpuX = 0.05f, cpuV = 0.0f;  // the same semi-implicit Euler step on the CPU
    int signChanges = 0;
    for (int n = 0; n < frames; ++n) {
      sim.step(Image(w, h), 1.0f, dt, 0.0f);  // inertia 0: nothing drives the spring
      cpuV = cpuV + (-kSpringK * cpuX - kSpringC * cpuV) * dt;
      cpuX = cpuX + cpuV * dt;
      const float x = sim.phys.at(4, 4, 2);
      // Float state carried over many frames on both sides.
      ASSERT_NEAR(x, cpuX, 1e-6f) << "frame " << n;
      ASSERT_NEAR(sim.phys.at(4, 4, 3), -0.6f * x, 1e-6f) << "frame " << n;
      if ((x < 0) != (xs.back() < 0)) ++signChanges;
      xs.push_back(x);
    }
    EXPECT_GE(signChanges, 3);  // it swings, not creeps

    // x[n+1] = a1 x[n] + a2 x[n-1] holds exactly for a linear second-order system; its
    // roots z give s = ln(z) / dt, natural frequency |s| / 2 pi, damping -Re(s) / |s|.
    double m11 = 0, m12 = 0, m22 = 0, r1 = 0, r2 = 0;
    for (size_t n = 1; n + 1 < xs.size(); ++n) {
      m11 += xs[n] * xs[n];
      m12 += xs[n] * xs[n - 1];
      m22 += xs[n - 1] * xs[n - 1];
      r1 += xs[n + 1] * xs[n];
      r2 += xs[n + 1] * xs[n - 1];
    }
    const double det = m11 * m22 - m12 * m12;
    const double a1 = (r1 * m22 - r2 * m12) / det;
    const double a2 = (m11 * r2 - m12 * r1) / det;
    const std::complex<double> z = (a1 + std::sqrt(std::complex<double>(a1 * a1 + 4 * a2))) / 2.0;
    const std::complex<double> s = std::log(z) / double(dt);
    const double freq = std::abs(s) / (2 * kPi);
    const double zeta = -s.real() / std::abs(s);
    // sqrt(101) / 2 pi = 1.60 Hz and 0.35; the Euler step at 60 Hz reads as 1.65 Hz and 0.36.
    EXPECT_NEAR(freq, 1.6, 0.08);
    EXPECT_NEAR(zeta, 0.35, 0.02);
  }
}

// ---- inertia smoothing -------------------------------------------------------------

TEST_F(PhysicsFieldTest, SmoothingIsTheNineTapDiscLowPass) {
  const int w = 40, h = 24;
  Image phys(w, h);
  Lcg rng(21);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      phys.set(x, y, {rng.next(), rng.next(), 0.08f * float(std::sin(0.4 * x + 0.2 * y)),
                      0.16f * rng.next() - 0.08f});
  Textures tex;
  const GLuint physTex = tex.upload(phys);
  for (const float aspYX : {9.0f / 16.0f, 1.0f, 16.0f / 9.0f}) {
    SCOPED_TRACE(testing::Message() << "aspYX " << aspYX);
    orvtest::PassRunner pass(orv::shaders::inertia_smooth_frag);
    ASSERT_TRUE(pass.ok()) << pass.log();
    pass.texture("physTex", 0, physTex).set("aspYX", aspYX);
    const Image out = runPass(pass, w, h);
    double maxErr = 0.0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double u = (x + 0.5) / w, v = (y + 0.5) / h;
        double sum[2] = {0, 0};
        for (int k = 0; k < 9; ++k) {
          // Golden-angle spiral over a disc of radius 0.04, circular on the output; centre weighs 2.
          const double a = 2.39996 * k;
          const double r = k == 0 ? 0.0 : 0.04 * std::sqrt(k / 8.0);
          const double su = std::clamp(u + std::cos(a) * r * aspYX, 0.0, 1.0);
          const double sv = std::clamp(v + std::sin(a) * r, 0.0, 1.0);
          const double wk = k == 0 ? 2.0 : 1.0;
          for (int c = 0; c < 2; ++c) sum[c] += wk * phys.sample(float(su), float(sv), 2 + c);
        }
        for (int c = 0; c < 2; ++c) maxErr = std::max(maxErr, std::abs(out.at(x, y, c) - sum[c] / 10.0));
        ASSERT_EQ(out.at(x, y, 2), 0.0f);
        ASSERT_EQ(out.at(x, y, 3), 1.0f);
      }
    // Off-centre bilinear taps: the filter's weight precision on steps up to 0.16.
    EXPECT_LE(maxErr, 1e-5);
  }
}

}  // namespace
