// A host that leaves its GL state bent gets the picture a default-state host
// gets, and no lasting damage: for every case of the host's list, an
// instance is created with the state bent, draws its first frame (which
// allocates its targets) with it bent, a few frames from default state (so
// history, motion and physics are warm), one frame with the state bent, then
// frames from default state again, and is destroyed with the state bent. Every frame must equal what a fresh instance draws from
// default state. The bound on damage is zero frames: the
// plugin forces what its own draws need, so the bent frame is already right
// and nothing wrong reaches history, motion or physics. Tolerance 0/255
// (llvmpipe is deterministic for the same programs on the same data).
// Each call must also hand the whole state back, raise no GL error, and
// leave the host's depth and stencil buffers as the host cleared them.
//
// ORV_HOST_STATE_FRAMES=N runs N default frames after the bent one and
// prints a table instead of stopping at the first difference (for
// measuring a build that does damage).
#include <cstdio>
#include <cstdlib>

#include "RobustnessUtil.h"
#include "host/HostGLState.h"
#include "host/HostStateCases.h"

namespace {

using host::HostGLState;

constexpr int kW = 64, kH = 36;
constexpr int kWarm = 3;  // default frames before the bent one

class HostStateDamage : public orvtest::PluginLibraryTest {
 protected:
  void SetUp() override {
    PluginLibraryTest::SetUp();
    // ORV_PLUGIN measures another build of the plugin (as the benchmark does).
    if (const char* other = std::getenv("ORV_PLUGIN")) {
      std::string error;
      lib = host::PluginLibrary::load(other, &error);
      ASSERT_TRUE(lib) << error;
    }
    ASSERT_TRUE(lib->initialise());
    for (int f = 0; f < 8; ++f) inputs.push_back(host::makeInputTexture(kW, kH, movingPicture(f)));
    target = host::RenderTarget::create(kW, kH, GL_RGBA8);
  }
  void TearDown() override {
    for (host::InputTexture& t : inputs) host::deleteInputTexture(t);
    target.reset();
    PluginLibraryTest::TearDown();
  }

  // The test picture moved a little each frame, so motion and history work.
  static std::vector<float> movingPicture(int frame) {
    std::vector<float> p = orvtest::testPicture(kW + 8, kH);
    std::vector<float> out(std::size_t(kW) * kH * 4);
    for (int y = 0; y < kH; ++y)
      for (int k = 0; k < kW * 4; ++k)
        out[std::size_t(y) * kW * 4 + std::size_t(k)] = p[std::size_t(y) * (kW + 8) * 4 + std::size_t(frame) * 4 + std::size_t(k)];
    return out;
  }

  std::unique_ptr<host::PluginInstance> newInstance() {
    auto inst = host::PluginInstance::create(*lib, kW, kH);
    if (inst) {
      inst->setOption("Motion_Mode", "Motion");
      inst->setOption("Material", "Sand Dust");
    }
    return inst;
  }

  host::HostFrame frameFor(int f) const { return {target->framebuffer(), inputs[std::size_t(f) % inputs.size()].handle, kW, kH}; }

  // Draws frame f and reads it back.
  std::vector<std::uint8_t> draw(host::PluginInstance& inst, int f) {
    inst.setTime(f / 60.0);
    inst.setBeat(120.0f, float(f % 32) / 32.0f);
    target->clear(0.2f, 0.1f, 0.3f, 1.0f);
    EXPECT_EQ(inst.process(&inputs[std::size_t(f) % inputs.size()], *target), FF_SUCCESS) << "frame " << f;
    return target->readRGBA8();
  }

  // FF_PROCESS_OPENGL into the bound host framebuffer, as a host calls it.
  FFResult process(host::PluginInstance& inst, const host::InputTexture& in) {
    FFGLTextureStruct tex{FFUInt32(in.width), FFUInt32(in.height), FFUInt32(in.allocWidth), FFUInt32(in.allocHeight),
                          in.handle};
    FFGLTextureStruct* list[1] = {&tex};
    ProcessOpenGLStruct gl{1, list, target->framebuffer()};
    return lib->callPointer(FF_PROCESS_OPENGL, &gl, inst.id()).UIntValue;
  }

  std::vector<host::InputTexture> inputs;
  std::unique_ptr<host::RenderTarget> target;
};

int maxDiff(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  int m = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) m = std::max(m, std::abs(int(a[i]) - int(b[i])));
  return m;
}

// What one plugin call under bent state did wrong, as text (empty when nothing).
template <class F>
std::string bentCall(host::HostStateSetter& setter, const host::HostFrame& frame, F&& call) {
  setter.apply(frame);  // binds the host framebuffer
  glViewport(0, 0, frame.width, frame.height);
  while (glGetError() != GL_NO_ERROR) {
  }
  const HostGLState before = HostGLState::take();
  call();
  std::string faults;
  if (glGetError() != GL_NO_ERROR) faults += "GL error; ";
  const std::string diff = before.diff(HostGLState::take());
  if (!diff.empty()) faults += "state not handed back: " + diff;
  if (!setter.depthStencilIntact(frame)) faults += "host depth/stencil written; ";
  setter.revert(frame);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return faults;
}

TEST_F(HostStateDamage, BentHostStateDrawsTheDefaultPictureAndLeavesNoDamage) {
  const char* framesEnv = std::getenv("ORV_HOST_STATE_FRAMES");
  const bool measuring = framesEnv != nullptr;
  const int after = measuring ? std::max(1, std::atoi(framesEnv)) : 4;

  // The reference instance stays alive, so the programs it built are shared
  // by every later instance rather than compiled again.
  std::vector<std::vector<std::uint8_t>> reference;
  auto fresh = newInstance();
  ASSERT_TRUE(fresh);
  for (int f = 0; f <= kWarm + after; ++f) reference.push_back(draw(*fresh, f));

  if (measuring) std::printf("%-24s %10s %14s  %s\n", "case", "bent /255", "frames unclean", "faults");
  int cases = 0;
  for (const host::HostStateCase& c : host::hostStateCases()) {
    host::HostStateSetter setter(c);
    if (!setter.available()) continue;
    ++cases;
    SCOPED_TRACE(c.name);
    std::string faults;
    std::unique_ptr<host::PluginInstance> inst;
    faults += bentCall(setter, frameFor(0), [&] { inst = newInstance(); });
    ASSERT_TRUE(inst);
    // Frame 0 bent too: it allocates the instance's targets.
    target->clear(0.2f, 0.1f, 0.3f, 1.0f);
    inst->setTime(0.0);
    inst->setBeat(120.0f, 0.0f);
    faults += bentCall(setter, frameFor(0), [&] { EXPECT_EQ(process(*inst, inputs[0]), FF_SUCCESS); });
    int bentDiff = maxDiff(target->readRGBA8(), reference[0]);
    for (int f = 1; f < kWarm; ++f)
      if (maxDiff(draw(*inst, f), reference[std::size_t(f)]) > 0) faults += "damage after the first frame; ";
    inst->setTime(kWarm / 60.0);
    inst->setBeat(120.0f, float(kWarm) / 32.0f);
    target->clear(0.2f, 0.1f, 0.3f, 1.0f);
    const host::InputTexture& bentInput = inputs[std::size_t(kWarm) % inputs.size()];
    faults += bentCall(setter, frameFor(kWarm), [&] { EXPECT_EQ(process(*inst, bentInput), FF_SUCCESS); });
    bentDiff = std::max(bentDiff, maxDiff(target->readRGBA8(), reference[std::size_t(kWarm)]));
    int lastUnclean = 0;
    for (int k = 1; k <= after; ++k)
      if (maxDiff(draw(*inst, kWarm + k), reference[std::size_t(kWarm + k)]) > 0) lastUnclean = k;
    faults += bentCall(setter, frameFor(0), [&] { inst.reset(); });

    if (measuring) {
      std::printf("%-24s %10d %14s  %s\n", c.name, bentDiff,
                  lastUnclean == after ? (">=" + std::to_string(after)).c_str() : std::to_string(lastUnclean).c_str(),
                  faults.c_str());
      std::fflush(stdout);
      continue;
    }
    EXPECT_EQ(faults, "");
    EXPECT_EQ(bentDiff, 0) << "the bent frame differs from the default-state frame";
    EXPECT_EQ(lastUnclean, 0) << "default-state frames still differ after the bent one";
  }
  EXPECT_GE(cases, 25);
}

}  // namespace
