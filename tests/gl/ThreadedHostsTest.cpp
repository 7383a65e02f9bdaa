// Hosts with a render thread per output: two threads, each with its own GL
// context and its own instances, instantiating, drawing and deinstantiating
// at the same time. No crash, no deadlock, every picture equal to the one
// drawn on one thread. Also the GL entry points are loaded once, not on
// every context switch.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "RobustnessUtil.h"
#include "kit/GLLoader.h"

namespace {

using Clock = std::chrono::steady_clock;

// One life of an instance, different per thread: size and features.
struct Script {
  int w, h;
  bool debris;
  const char* scale;
};
constexpr Script kScripts[2] = {{48, 27, true, "Full"}, {40, 30, false, "50%"}};
constexpr int kFramesPerLife = 4;

std::unique_ptr<host::PluginInstance> configured(const host::PluginLibrary& lib, const Script& s) {
  auto inst = host::PluginInstance::create(lib, s.w, s.h);
  if (!inst) return nullptr;
  inst->setOption("Motion_Mode", "Motion");
  inst->setOption("Render_Scale", s.scale);
  if (s.debris) {
    inst->setOption("Material", "Sparks");
    inst->setParam("Debris", 1.0f);
  }
  return inst;
}

// Runs one life on the current context; returns the last picture (RGBA8).
std::vector<std::uint8_t> life(const host::PluginLibrary& lib, const Script& s, int* frames = nullptr) {
  auto inst = configured(lib, s);
  if (!inst) return {};
  auto input = host::makeInputTexture(s.w, s.h, orvtest::testPicture(s.w, s.h));
  auto target = host::RenderTarget::create(s.w, s.h, GL_RGBA8);
  for (int f = 0; f < kFramesPerLife; ++f) {
    inst->setTime(f / 60.0);
    if (inst->process(&input, *target) != FF_SUCCESS) return {};
    if (frames) ++*frames;
  }
  std::vector<std::uint8_t> picture = target->readRGBA8();
  inst.reset();
  host::deleteInputTexture(input);
  return picture;
}

class ThreadedHosts : public orvtest::PluginLibraryTest {};

TEST_F(ThreadedHosts, TwoRenderThreadsEachWithItsOwnContext) {
  ASSERT_TRUE(lib->initialise());
  std::vector<std::uint8_t> reference[2];
  for (int k = 0; k < 2; ++k) {
    reference[k] = life(*lib, kScripts[k]);
    ASSERT_FALSE(reference[k].empty());
  }
  // Contexts are made here: the host side's own loader is not the subject.
  std::unique_ptr<host::GLContext> contexts[2];
  for (auto& c : contexts) {
    std::string error;
    c = host::GLContext::create(4, 1, &error);
    ASSERT_TRUE(c) << error;
  }
  host::GLContext::releaseCurrent();

  const double seconds = std::getenv("ORV_THREAD_SECONDS") ? std::atof(std::getenv("ORV_THREAD_SECONDS")) : 5.0;
  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + std::chrono::milliseconds(long(seconds * 1000));
  struct Tally {
    int lives = 0, frames = 0, mismatches = 0, failures = 0;
  };
  auto run = [&](int k) {
    Tally t;
    if (!contexts[k]->makeCurrent()) {
      t.failures = 1;
      return t;
    }
    // An instance that lives through the run keeps the context's shared
    // programs, as another layer of the host would; the lives come and go.
    auto anchor = configured(*lib, kScripts[k]);
    if (!anchor) t.failures = 1;
    {
      auto input = host::makeInputTexture(kScripts[k].w, kScripts[k].h, orvtest::testPicture(kScripts[k].w, kScripts[k].h));
      auto target = host::RenderTarget::create(kScripts[k].w, kScripts[k].h, GL_RGBA8);
      if (anchor && anchor->process(&input, *target) != FF_SUCCESS) t.failures = 1;
      host::deleteInputTexture(input);
    }
    while (Clock::now() < end || t.lives < 2) {
      const std::vector<std::uint8_t> picture = life(*lib, kScripts[k], &t.frames);
      ++t.lives;
      if (picture.empty()) ++t.failures;
      else if (picture != reference[k]) ++t.mismatches;
    }
    anchor.reset();
    host::GLContext::releaseCurrent();
    return t;
  };
  std::future<Tally> results[2] = {std::async(std::launch::async, run, 0), std::async(std::launch::async, run, 1)};
  // A deadlock would hang the suite; give up loudly instead.
  for (auto& r : results)
    if (r.wait_until(end + std::chrono::seconds(120)) != std::future_status::ready) {
      std::fprintf(stderr, "threaded hosts: no progress two minutes after the deadline (deadlock?)\n");
      std::abort();
    }
  const Tally a = results[0].get(), b = results[1].get();
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("[ threads ] %.1f s: thread 0 %d instances %d frames, thread 1 %d instances %d frames\n", took,
              a.lives, a.frames, b.lives, b.frames);
  for (const Tally& t : {a, b}) {
    EXPECT_EQ(t.failures, 0);
    EXPECT_EQ(t.mismatches, 0);
    EXPECT_GE(t.lives, 2);
  }
  ASSERT_TRUE(context->makeCurrent());
  for (auto& c : contexts) c.reset();
  ASSERT_TRUE(context->makeCurrent());
}

// One thread alternating two contexts: the entry points are loaded at most
// once in the process, never again on a switch.
TEST_F(ThreadedHosts, ContextSwitchesDoNotReloadTheEntryPoints) {
  std::string error;
  auto other = host::GLContext::create(4, 1, &error);
  ASSERT_TRUE(other) << error;
  ASSERT_TRUE(ffgl::EnsureGLEntryPoints());
  const unsigned long before = ffgl::GLEntryPointLoads();
  EXPECT_LE(before, 1ul);
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE((i % 2 ? other : context)->makeCurrent());
    ASSERT_TRUE(ffgl::EnsureGLEntryPoints());
  }
  EXPECT_EQ(ffgl::GLEntryPointLoads(), before);
  host::GLContext::releaseCurrent();
  EXPECT_FALSE(ffgl::EnsureGLEntryPoints()) << "no context, no GL";
  ASSERT_TRUE(context->makeCurrent());
}

}  // namespace
