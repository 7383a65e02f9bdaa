// Things real FFGL 2 hosts do that the tidy call order in the interface
// notes does not: calls out of order, missing calls, stray GL errors,
// inputs that change size. Every case goes through plugMain.
#include "GLErrorFailures.h"
#include "RobustnessUtil.h"

namespace {

using orvtest::testPicture;

// Same-size frames on one instance compare exactly: the same programs on the
// same inputs give bit-identical results on llvmpipe.
constexpr float kSameRender = 1e-6f;

class HostBehaviour : public orvtest::PluginLibraryTest {
 protected:
  // Renders `frames` frames of `input` at host times t0, t0 + 1/60, ... into
  // a fresh float target of the instance's size; returns the last one.
  std::vector<float> render(host::PluginInstance& instance, int frames, const host::InputTexture& input,
                            double t0 = 0.0) {
    auto target = host::RenderTarget::create(instance.width(), instance.height());
    for (int i = 0; i < frames; ++i) {
      instance.setTime(t0 + i / 60.0);
      EXPECT_EQ(instance.process(&input, *target), FF_SUCCESS);
    }
    return target->readFloats();
  }
  std::unique_ptr<host::PluginInstance> instance(int w, int h) {
    std::string error;
    auto p = host::PluginInstance::create(*lib, w, h, &error);
    EXPECT_TRUE(p) << error;
    if (p) p->setOption("Motion_Mode", "No Motion");
    return p;
  }
};

// An input texture whose area outside the picture is loud magenta, so any
// sample taken outside the picture shows.
host::InputTexture paddedInput(int w, int h, int allocW, int allocH) {
  std::vector<float> fill(std::size_t(allocW) * std::size_t(allocH) * 4);
  for (std::size_t i = 0; i < fill.size(); i += 4) {
    fill[i] = 1.0f;
    fill[i + 1] = 0.0f;
    fill[i + 2] = 1.0f;
    fill[i + 3] = 1.0f;
  }
  const std::vector<float> picture = testPicture(w, h);
  for (int y = 0; y < h; ++y)
    std::copy_n(&picture[std::size_t(y) * std::size_t(w) * 4], std::size_t(w) * 4,
                &fill[std::size_t(y) * std::size_t(allocW) * 4]);
  return host::makeInputTexture(allocW, allocH, fill, allocW, allocH, GL_RGBA32F);
}

void expectSame(const std::vector<float>& a, const std::vector<float>& b, int w, int h, float tol, const char* what) {
  EXPECT_TRUE(orvtest::imageNear(a, b, w, h, tol, what));
}

TEST_F(HostBehaviour, ShortNameIsNullOrAStringNeverTheFailurePattern) {
  for (int initialised = 0; initialised < 2; ++initialised) {
    if (initialised) {
      ASSERT_TRUE(lib->initialise());
    }
    const FFMixed r = lib->callUInt(FF_GET_PLUGIN_SHORT_NAME, 0);
    EXPECT_NE(reinterpret_cast<std::uintptr_t>(r.PointerValue), std::uintptr_t(FF_FAIL));
    if (r.PointerValue) {
      EXPECT_LT(strnlen(static_cast<const char*>(r.PointerValue), 64), 64u);
    }
  }
}

// Answers before initialise match the answers after it (the prototype is
// made on the fly), and none of the calls needs GL.
TEST_F(HostBehaviour, MetadataBeforeInitialise) {
  const std::vector<host::ParamInfo> before = lib->parameters();
  const FFUInt32 capsBefore = lib->callUInt(FF_GET_PLUGIN_CAPS, FF_CAP_MINIMUM_INPUT_FRAMES).UIntValue;
  lib->deinitialise();
  ASSERT_TRUE(lib->initialise());
  const std::vector<host::ParamInfo> after = lib->parameters();
  ASSERT_EQ(before.size(), 26u);
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(before[i].name, after[i].name);
    EXPECT_EQ(before[i].type, after[i].type);
    EXPECT_EQ(before[i].defaultValue, after[i].defaultValue);
    EXPECT_EQ(before[i].optionLabels, after[i].optionLabels);
  }
  EXPECT_EQ(capsBefore, 1u);
}

TEST_F(HostBehaviour, RepeatedInitialiseKeepsInstancesWorking) {
  ASSERT_TRUE(lib->initialise());
  auto a = instance(24, 24);
  ASSERT_TRUE(a);
  auto input = host::makeInputTexture(24, 24, testPicture(24, 24));
  const std::vector<float> first = render(*a, 2, input);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(lib->initialise());
  EXPECT_EQ(lib->parameters().size(), 26u);
  auto b = instance(24, 24);
  ASSERT_TRUE(b);
  expectSame(render(*b, 2, input), first, 24, 24, kSameRender, "instance made after repeated initialise");
  host::deleteInputTexture(input);
}

// Seen in hosts that instantiate straight away and initialise afterwards.
TEST_F(HostBehaviour, InitialiseAfterInstantiate) {
  auto a = instance(24, 24);
  ASSERT_TRUE(a);
  auto input = host::makeInputTexture(24, 24, testPicture(24, 24));
  const std::vector<float> first = render(*a, 2, input);
  ASSERT_TRUE(lib->initialise());
  EXPECT_EQ(a->param("Size"), 0.05f);
  auto b = instance(24, 24);
  ASSERT_TRUE(b);
  expectSame(render(*b, 2, input), first, 24, 24, kSameRender, "second instance");
  expectSame(render(*a, 2, input, 10.0), render(*b, 2, input, 10.0), 24, 24, kSameRender, "both instances");
  host::deleteInputTexture(input);
}

TEST_F(HostBehaviour, DeinitialiseAndInitialiseAgain) {
  auto input = host::makeInputTexture(24, 24, testPicture(24, 24));
  std::vector<float> first;
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(lib->initialise());
    auto a = instance(24, 24);
    ASSERT_TRUE(a);
    const std::vector<float> out = render(*a, 2, input);
    if (round == 0) {
      first = out;
    } else {
      expectSame(out, first, 24, 24, kSameRender, "after deinitialise");
    }
    a.reset();
    ASSERT_TRUE(lib->deinitialise());
  }
  host::deleteInputTexture(input);
}

// Some hosts never send time or beat (thumbnail renders, simple hosts).
TEST_F(HostBehaviour, NoSetTimeOrBeatInfo) {
  auto a = instance(32, 32);
  ASSERT_TRUE(a);
  auto input = host::makeInputTexture(32, 32, testPicture(32, 32));
  auto target = host::RenderTarget::create(32, 32);
  for (int i = 0; i < 4; ++i) {
    target->clear(0, 0, 0, 0);
    ASSERT_EQ(a->process(&input, *target), FF_SUCCESS);
    const std::vector<float> out = target->readFloats();
    // Premultiplied float output; 1e-5 allows for rounding in the final multiply.
    EXPECT_EQ(orvtest::premultipliedFault(out, 32, 1e-5f), "");
    float alpha = 0;
    for (std::size_t p = 3; p < out.size(); p += 4) alpha += out[p];
    EXPECT_GT(alpha, 0.5f * 32 * 32) << "the frame draws the picture";
  }
  host::deleteInputTexture(input);
}

// A core-profile host that called glEnable(GL_TEXTURE_2D) leaves
// GL_INVALID_ENUM pending; the plugin must neither fail nor draw differently,
// and must not add errors of its own.
TEST_F(HostBehaviour, PendingHostGLErrorIsNotThePlugins) {
  // The host's own error, on purpose: invalid in a core profile.
  const auto provokeError = [] {
    const orvtest::AllowGLErrors expected;
    glEnable(GL_TEXTURE_2D);
  };
  while (glGetError() != GL_NO_ERROR) {
  }
  auto input = host::makeInputTexture(24, 24, testPicture(24, 24));
  auto clean = instance(24, 24);
  ASSERT_TRUE(clean);
  const std::vector<float> expected = render(*clean, 2, input);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "the plugin raised a GL error of its own";
  clean.reset();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  provokeError();
  auto dirty = instance(24, 24);
  ASSERT_TRUE(dirty) << "instantiate with a pending error";
  provokeError();
  auto target = host::RenderTarget::create(24, 24);
  for (int i = 0; i < 2; ++i) {
    dirty->setTime(i / 60.0);
    provokeError();
    ASSERT_EQ(dirty->process(&input, *target), FF_SUCCESS);
  }
  expectSame(target->readFloats(), expected, 24, 24, kSameRender, "frame with a pending error");
  provokeError();
  dirty.reset();
  while (glGetError() != GL_NO_ERROR) {
  }
  host::deleteInputTexture(input);
}

// The same instance gets inputs of varying picture and allocation sizes;
// the output never depends on texels outside the picture.
TEST_F(HostBehaviour, InputSizeChangesBetweenFrames) {
  struct Case {
    int w, h, allocW, allocH;
  } cases[] = {{32, 32, 32, 32}, {16, 8, 64, 64}, {48, 40, 48, 40}, {7, 5, 8, 8}, {32, 32, 128, 64}, {1, 1, 256, 16}};
  auto a = instance(32, 24);
  ASSERT_TRUE(a);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " in " + std::to_string(c.allocW) + "x" +
                 std::to_string(c.allocH));
    auto padded = paddedInput(c.w, c.h, c.allocW, c.allocH);
    padded.width = c.w;
    padded.height = c.h;
    auto exact = host::makeInputTexture(c.w, c.h, testPicture(c.w, c.h), 0, 0, GL_RGBA32F);
    // Effects with temporal smoothing carry some history across the change;
    // the frames must stay valid.
    EXPECT_EQ(orvtest::premultipliedFault(render(*a, 3, padded), 32, 1e-5f), "");
    auto freshPadded = instance(32, 24);
    auto freshExact = instance(32, 24);
    ASSERT_TRUE(freshPadded && freshExact);
    // Away from the picture's top and right edges no texel of the padding may
    // show. Within one input texel of them the host's linear filter reaches
    // half a texel into the padding (the input is sampled at clamp(p, 0, 1) ×
    // maxUV, not clamped to texel centres), so that band is left out.
    const std::vector<float> got = render(*freshPadded, 3, padded), want = render(*freshExact, 3, exact);
    std::size_t compared = 0, bad = 0;
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 32; ++x) {
        if ((x + 0.5) / 32.0 * c.w > c.w - 1.0 || (y + 0.5) / 24.0 * c.h > c.h - 1.0) continue;
        ++compared;
        for (int k = 0; k < 4; ++k) {
          const std::size_t i = (std::size_t(y) * 32 + std::size_t(x)) * 4 + std::size_t(k);
          // Same programs on the same texels: only float noise may differ.
          if (!(std::fabs(got[i] - want[i]) <= 1e-5f) && bad++ < 5)
            ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << k << ": " << got[i] << " vs " << want[i];
        }
      }
    if (c.w >= 7) {
      EXPECT_GT(compared, 32u * 24u / 2u);
    }
    host::deleteInputTexture(padded);
    host::deleteInputTexture(exact);
  }
}

TEST_F(HostBehaviour, ResizeMatchesAnInstanceMadeAtTheNewSize) {
  auto input = host::makeInputTexture(40, 20, testPicture(40, 20));
  auto a = instance(24, 24);
  ASSERT_TRUE(a);
  render(*a, 2, input);
  ASSERT_TRUE(a->resize(40, 20));
  const std::vector<float> resized = render(*a, 3, input);
  auto b = instance(40, 20);
  ASSERT_TRUE(b);
  expectSame(resized, render(*b, 3, input), 40, 20, kSameRender, "resized vs fresh");
  // Resize to a larger size and back.
  ASSERT_TRUE(a->resize(64, 48));
  EXPECT_EQ(orvtest::premultipliedFault(render(*a, 1, input), 64, 1e-5f), "");
  ASSERT_TRUE(a->resize(40, 20));
  expectSame(render(*a, 3, input, 5.0), render(*b, 3, input, 5.0), 40, 20, kSameRender, "resized back");
  host::deleteInputTexture(input);
}

}  // namespace
