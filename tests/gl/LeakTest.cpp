// Instances and library initialisations come and go all show long; none may
// leave a GL object behind. (Heap blocks are LeakSanitizer's job in the
// sanitizer build.)
#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "RobustnessUtil.h"
#include "host/ProcessMemory.h"

namespace {

using orvtest::NextNames;
using orvtest::ObjectCensus;

// Mesa hands out names without reusing freed ones, so the census must reach
// the highest name issued so far.
GLuint censusRange() {
  const NextNames n = NextNames::take();
  return std::max({n.texture, n.framebuffer, n.buffer, n.vertexArray, n.query, GLuint(4096)}) + 64;
}

class Leaks : public orvtest::PluginLibraryTest {
 protected:
  // One short life of an instance: a few frames through every optional path.
  void life(int w, int h, const host::InputTexture& input, host::RenderTarget& target, int variant) {
    auto inst = host::PluginInstance::create(*lib, w, h);
    ASSERT_TRUE(inst);
    if (variant % 2) {
      inst->setOption("Motion_Mode", "Motion");
      inst->setOption("Scope", "Person");
      inst->setOption("Material", "Sparks");
      inst->setParam("Debris", 1.0f);
    }
    static const char* const kScales[] = {"Auto", "Full", "75%", "50%"};
    inst->setOption("Render_Scale", kScales[variant % 4]);
    for (int f = 0; f < 1 + variant % 2; ++f) {
      inst->setTime(f / 30.0);
      ASSERT_EQ(inst->process(&input, target), FF_SUCCESS);
    }
    if (variant % 3 == 0) {
      ASSERT_TRUE(inst->resize(w + 8, h));
    }
  }
};

TEST_F(Leaks, InstantiateDeinstantiateCycles) {
  ASSERT_TRUE(lib->initialise());
  auto input = host::makeInputTexture(32, 8, orvtest::testPicture(32, 8));
  auto target = host::RenderTarget::create(32, 8, GL_RGBA8);
  // Warm-up: anything made once per process or context is there before counting.
  life(32, 8, input, *target, 1);
  const ObjectCensus before = ObjectCensus::take(censusRange());
  for (int cycle = 0; cycle < 100; ++cycle) life(32, 8, input, *target, cycle);
  const ObjectCensus after = ObjectCensus::take(censusRange());
  EXPECT_EQ(before.live, after.live) << "before: " << before.describe() << "\nafter:  " << after.describe()
                                     << "\nleft behind: " << after.newSince(before);
  // The census sees a texture left behind on purpose, and names it by its label.
  GLuint leaked = 0;
  glGenTextures(1, &leaked);
  glBindTexture(GL_TEXTURE_2D, leaked);
  glBindTexture(GL_TEXTURE_2D, 0);
  glObjectLabel(GL_TEXTURE, leaked, -1, "LeakProbe");
  const ObjectCensus probe = ObjectCensus::take(censusRange());
  EXPECT_EQ(probe.live[0], after.live[0] + 1);
  EXPECT_EQ(probe.newSince(after), "textures " + std::to_string(leaked) + " \"LeakProbe\"");
  glDeleteTextures(1, &leaked);
  host::deleteInputTexture(input);
}

TEST_F(Leaks, DeinitialiseInitialiseCycles) {
  auto input = host::makeInputTexture(32, 8, orvtest::testPicture(32, 8));
  auto target = host::RenderTarget::create(32, 8, GL_RGBA8);
  const ObjectCensus before = ObjectCensus::take(censusRange());
  for (int cycle = 0; cycle < 10; ++cycle) {
    ASSERT_TRUE(lib->initialise());
    life(32, 8, input, *target, cycle);
    life(32, 8, input, *target, cycle + 1);
    ASSERT_TRUE(lib->deinitialise());
  }
  const ObjectCensus after = ObjectCensus::take(censusRange());
  EXPECT_EQ(before.live, after.live) << "before: " << before.describe() << "\nafter:  " << after.describe()
                                     << "\nleft behind: " << after.newSince(before);
  host::deleteInputTexture(input);
}

// The driver frees an instance's programs and field textures into the heap,
// where glibc would keep the pages resident: when the instance ends they go
// back to the system, so a trim made afterwards finds nothing more to return.
// (Earlier lives let glibc's threshold for mapping big blocks on their own
// rise past the textures, as it does early in a show.)
TEST_F(Leaks, AnEndedInstancesMemoryGoesBack) {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "glibc's own allocator only";
#else
  ASSERT_TRUE(lib->initialise());
  constexpr int kW = 1280, kH = 720;
  auto input = host::makeInputTexture(kW, kH, orvtest::testPicture(kW, kH));
  auto target = host::RenderTarget::create(kW, kH, GL_RGBA8);
  auto aLife = [&] {
    auto inst = host::PluginInstance::create(*lib, kW, kH);
    ASSERT_TRUE(inst);
    inst->setOption("Motion_Mode", "Motion");
    for (int f = 0; f < 3; ++f) {
      inst->setTime(f / 30.0);
      ASSERT_EQ(inst->process(&input, *target), FF_SUCCESS);
    }
    glFinish();
  };
  // Another instance keeps the programs, so each life makes textures only.
  auto anchor = host::PluginInstance::create(*lib, kW, kH);
  ASSERT_TRUE(anchor);
  aLife();
  aLife();
  const double before = host::residentMiB();
  aLife();
  const double ended = host::residentMiB();
  malloc_trim(0);
  const double trimmed = host::residentMiB();
  // Without the plugin's own trim, some 20 MiB of this life's textures stay.
  EXPECT_LT(ended - trimmed, 2.0) << "resident before the life " << before << " MiB, after it " << ended
                                  << ", after a trim " << trimmed;
  anchor.reset();
  host::deleteInputTexture(input);
#endif
}

// A leak report names what was left: every object an instance makes carries a label.
TEST_F(Leaks, EveryObjectAnInstanceMakesIsLabelled) {
  ASSERT_TRUE(lib->initialise());
  auto input = host::makeInputTexture(32, 8, orvtest::testPicture(32, 8));
  auto target = host::RenderTarget::create(32, 8, GL_RGBA8);
  const ObjectCensus before = ObjectCensus::take(censusRange());
  auto inst = host::PluginInstance::create(*lib, 32, 8);
  ASSERT_TRUE(inst);
  inst->setOption("Motion_Mode", "Motion");
  inst->setOption("Scope", "Person");
  inst->setOption("Material", "Sparks");
  inst->setParam("Debris", 1.0f);
  inst->setParam("Studio_3D", 1.0f);
  for (int f = 0; f < 3; ++f) {
    inst->setTime(f / 30.0);
    ASSERT_EQ(inst->process(&input, *target), FF_SUCCESS);
  }
  const std::string made = ObjectCensus::take(censusRange()).newSince(before);
  EXPECT_NE(made, "");
  EXPECT_EQ(made.find("(no label)"), std::string::npos) << made;
  inst.reset();
  host::deleteInputTexture(input);
}

// GPU pass timing on, and a host that moves between two contexts: each
// context's queries go when the instances there tear down.
class PassTimingLeaks : public Leaks {
 protected:
  void SetUp() override {
    // Read when the library loads.
    setenv("FX_PASS_TIMES", "1", 1);
    Leaks::SetUp();
  }
  void TearDown() override {
    Leaks::TearDown();
    unsetenv("FX_PASS_TIMES");
  }
};

TEST_F(PassTimingLeaks, ContextChangesLeaveNoQueries) {
  ASSERT_TRUE(lib->initialise());
  std::string error;
  std::unique_ptr<host::GLContext> contexts[2] = {std::move(context), host::GLContext::create(4, 1, &error)};
  ASSERT_TRUE(contexts[1]) << error;
  struct Side {
    host::InputTexture input;
    std::unique_ptr<host::RenderTarget> target;
    ObjectCensus before;
  } side[2];
  for (int k = 0; k < 2; ++k) {
    ASSERT_TRUE(contexts[k]->makeCurrent());
    side[k].input = host::makeInputTexture(32, 8, orvtest::testPicture(32, 8));
    side[k].target = host::RenderTarget::create(32, 8, GL_RGBA8);
    // No warm-up: when the last instance on a context is gone, so are the queries.
    side[k].before = ObjectCensus::take(censusRange());
  }
  // Instances on both contexts drawn in turn: the current context changes
  // before every frame.
  for (int cycle = 0; cycle < 4; ++cycle) {
    std::unique_ptr<host::PluginInstance> inst[2];
    for (int k = 0; k < 2; ++k) {
      ASSERT_TRUE(contexts[k]->makeCurrent());
      inst[k] = host::PluginInstance::create(*lib, 32, 8);
      ASSERT_TRUE(inst[k]);
    }
    for (int f = 0; f < 6; ++f)
      for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(contexts[k]->makeCurrent());
        inst[k]->setTime(f / 30.0);
        ASSERT_EQ(inst[k]->process(&side[k].input, *side[k].target), FF_SUCCESS);
      }
    for (int k = 0; k < 2; ++k) {
      ASSERT_TRUE(contexts[k]->makeCurrent());
      inst[k].reset();
    }
  }
  for (int k = 0; k < 2; ++k) {
    ASSERT_TRUE(contexts[k]->makeCurrent());
    const ObjectCensus after = ObjectCensus::take(censusRange());
    EXPECT_EQ(side[k].before.live, after.live)
        << "context " << k << " before: " << side[k].before.describe() << "\nafter:  " << after.describe()
        << "\nleft behind: " << after.newSince(side[k].before);
    host::deleteInputTexture(side[k].input);
    side[k].target.reset();
  }
  contexts[1].reset();
  context = std::move(contexts[0]);
  ASSERT_TRUE(context->makeCurrent());
}

}  // namespace
