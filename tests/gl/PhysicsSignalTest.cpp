// The physics pass with the signal pre-pass must compute what the pass that
// reads the signal six times per window tap computes, at the field's borders
// too, where the window reaches past the edge.
#include <cmath>

#include <gtest/gtest.h>

#include "FieldPassUtil.h"
#include "GLTestSupport.h"
#include "framework/ShaderPieces.h"
#include "orv_shaders.h"

namespace {

using orvtest::fields::Image;
using orvtest::fields::Lcg;
using orvtest::fields::Textures;

constexpr int kW = 96, kH = 40;

struct Outputs {
  std::vector<float> spring, phys;
};

struct PhysicsInputs {
  GLuint field, phys, spring;
  float dt, warm, inertia;
};

// Both stages of one physics step through `pass` (stage uniform), with the
// signal texture bound when the pass reads one.
Outputs step(orvtest::PassRunner& pass, const PhysicsInputs& in, GLuint signal) {
  const int pad = orv::pieces::kPhysicsSignalPad;
  pass.texture("fieldTex", 0, in.field)
      .texture("physTex", 1, in.phys)
      .texture("physVTex", 2, in.spring)
      .set("fieldTexel", 1.0f / kW, 1.0f / kH)
      .set("dt", in.dt)
      .set("warm", in.warm)
      .set("inertia", in.inertia);
  if (signal)
    pass.texture("signalTex", 3, signal)
        .set("signalScale", float(kW) / float(kW + 2 * pad), float(kH) / float(kH + 2 * pad))
        .set("signalOffset", float(pad) / float(kW + 2 * pad), float(pad) / float(kH + 2 * pad));
  Outputs o;
  pass.set("stage", 0.0f);
  o.spring = pass.run(kW, kH);
  pass.set("stage", 1.0f);
  o.phys = pass.run(kW, kH);
  return o;
}

// A structured field: a soft disc whose luma carries moving stripes, cut by
// the left and bottom edges, plus noise.
Image field(float shift, Lcg& rng) {
  Image img(kW, kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const float X = float(x) + 0.5f - 4.0f - shift, Y = float(y) + 0.5f - 6.0f;
      const float g = 1.0f / (1.0f + std::exp((std::hypot(X, Y) - 18.0f) / 2.0f));
      const float a = g * (0.5f + 0.4f * std::sin(X * 0.8f) * std::cos(Y * 0.6f)) + 0.05f * rng.next();
      img.set(x, y, {g > 0.5f ? 1.0f : 0.0f, g, g, a});
    }
  return img;
}

Image randomState(float scale, Lcg& rng) {
  Image img(kW, kH);
  for (float& v : img.px) v = (rng.next() * 2.0f - 1.0f) * scale;
  return img;
}

using PhysicsSignal = orvtest::GLTest;

TEST_F(PhysicsSignal, PrepassGivesTheSameVelocitiesAndDisplacements) {
  Textures tex;
  Lcg rng(41);
  orvtest::PassRunner direct(orv::pieces::physicsFragment(false, false));
  orvtest::PassRunner signalPass(orv::shaders::physics_signal_frag);
  orvtest::PassRunner viaSignal(orv::pieces::physicsFragment(false, true));
  ASSERT_TRUE(direct.ok()) << direct.log();
  ASSERT_TRUE(signalPass.ok()) << signalPass.log();
  ASSERT_TRUE(viaSignal.ok()) << viaSignal.log();

  struct Case {
    const char* name;
    float shift, stateScale, dt, inertia;
  } cases[] = {{"still", 0.0f, 0.0f, 1.0f / 60.0f, 1.0f},
               {"moving, stale state", 1.5f, 0.05f, 1.0f / 60.0f, 1.0f},
               {"fast, 240 fps", 3.0f, 0.02f, 1.0f / 240.0f, 2.0f},
               {"slow, 15 fps", 0.7f, 0.08f, 1.0f / 15.0f, 0.5f}};
  const int pad = orv::pieces::kPhysicsSignalPad;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Last frame's spring state holds last frame's field in b and a.
    Image spring = randomState(c.stateScale, rng);
    const Image last = field(0.0f, rng);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        spring.at(x, y, 2) = last.at(x, y, 1);
        spring.at(x, y, 3) = last.at(x, y, 3);
      }
    const PhysicsInputs in{tex.upload(field(c.shift, rng)), tex.upload(randomState(c.stateScale, rng)),
                           tex.upload(spring), c.dt, 1.0f, c.inertia};

    signalPass.texture("fieldTex", 0, in.field)
        .texture("physVTex", 2, in.spring)
        .set("fieldTexel", 1.0f / kW, 1.0f / kH)
        .setInt("pad", pad);
    const Image signal = Image::fromFloats(kW + 2 * pad, kH + 2 * pad, signalPass.run(kW + 2 * pad, kH + 2 * pad));

    const Outputs a = step(direct, in, 0);
    const Outputs b = step(viaSignal, in, tex.upload(signal));
    // Velocities reach 4 and displacements 0.08; the two sums differ only in
    // float rounding and in where the filter weights are taken.
    float worstVel = 0.0f, worstRest = 0.0f;
    for (std::size_t i = 0; i < a.phys.size(); ++i) {
      const float dv = std::fabs(a.phys[i] - b.phys[i]);
      const float ds = std::fabs(a.spring[i] - b.spring[i]);
      if (i % 4 < 2) worstVel = std::max(worstVel, dv);
      else worstRest = std::max(worstRest, dv);
      worstRest = std::max(worstRest, ds * 0.01f);  // spring velocity scales with 1/dt
    }
    EXPECT_LE(worstVel, 2e-3f);
    EXPECT_LE(worstRest, 1e-4f);
    std::printf("%-22s worst velocity difference %.3g, displacement/spring %.3g\n", c.name, worstVel, worstRest);
  }
}

}  // namespace
