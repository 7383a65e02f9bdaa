// Parameters, ramps, host time and beat info reach the plugin as asked: a
// frame from orv_render equals the same frame rendered directly through our
// host with the same settings, and differs from one without them.
#include <cmath>
#include <cstdlib>

#include "RenderTestUtil.h"
#include "host/HeadlessHost.h"

namespace {

using rendertest::runRender;
using rendertest::testPicture;

constexpr int kW = 64, kH = 36;

// One setting applied to the direct render at frame k of n.
struct Direct {
  const char* name;
  const char* label;                 // option label, or null
  float (*value)(int k, int n);      // ranged value, when label is null
};

class RenderMatch : public rendertest::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    // The renderer puts the plugin on the host's clock; so does this direct render.
    setenv("FX_DEMO_CLOCK", "1", 1);
  }

  // Frames rendered through our host as orv_render would: RGBA8 input and target, time k / fps.
  std::vector<std::vector<float>> renderDirect(const std::vector<media::Frame>& inputs, const std::vector<Direct>& settings,
                                               double fps, double bpm = 0.0) {
    std::vector<std::vector<float>> out;
    std::string error;
    auto ctx = host::GLContext::create(4, 1, &error);
    EXPECT_TRUE(ctx) << error;
    if (!ctx) return out;
    auto lib = host::PluginLibrary::load(ORV_PLUGIN_PATH, &error);
    EXPECT_TRUE(lib && lib->initialise()) << error;
    if (!lib) return out;
    {
      auto inst = host::PluginInstance::create(*lib, kW, kH, &error);
      EXPECT_TRUE(inst) << error;
      if (!inst) return out;
      auto target = host::RenderTarget::create(kW, kH, GL_RGBA8);
      const int n = int(inputs.size());
      for (int k = 0; k < n; ++k) {
        for (const Direct& d : settings) {
          if (d.label) EXPECT_TRUE(inst->setOption(d.name, d.label)) << d.name;
          else EXPECT_TRUE(inst->setParam(d.name, d.value(k, n))) << d.name;
        }
        const double t = k / fps;
        inst->setTime(t);
        if (bpm > 0.0) {
          const double bars = t * bpm / 60.0 / 4.0;
          inst->setBeat(float(bpm), float(bars - std::floor(bars)));
        }
        auto input = host::makeInputTexture(kW, kH, inputs[std::size_t(k)].rgba, 0, 0, GL_RGBA8);
        EXPECT_EQ(inst->process(&input, *target), FF_SUCCESS);
        host::deleteInputTexture(input);
        out.push_back(target->readFloats());
      }
      inst->destroy();
    }
    lib->deinitialise();
    return out;
  }

  // Premultiplied frames of an orv_render PNG sequence output.
  std::vector<std::vector<float>> readSequence(const std::string& pattern, int n) {
    media::SequencePattern p;
    EXPECT_TRUE(media::parseSequencePattern(pattern, p));
    std::vector<std::vector<float>> frames;
    for (int k = 0; k < n; ++k) {
      media::Frame f;
      EXPECT_TRUE(imageio::readPNG(p.format(k), f)) << p.format(k);
      frames.push_back(f.rgba);
    }
    return frames;
  }
};

// The PNG stores 8-bit straight colour of the 8-bit premultiplied target:
// un-premultiplying and premultiplying again costs up to half a step, and a
// step more where the shader lands on a rounding edge.
constexpr float kTolerance = 1.5f / 255.0f;

TEST_F(RenderMatch, StillWithParametersMatchesTheHost) {
  media::Frame in;
  ASSERT_TRUE(imageio::writePNG(path("in.png"), testPicture(kW, kH)));
  ASSERT_TRUE(imageio::readPNG(path("in.png"), in));  // the direct render gets what the renderer reads
  const auto r = runRender({path("in.png"), path("out_%d.png"), "-p", "Style=Lens Dots", "-p", "Size=0.12", "-p",
                            "Chroma=0.9", "-p", "Render_Scale=Full"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto rendered = readSequence(path("out_%d.png"), 1);
  const auto direct = renderDirect({in}, {{"Style", "Lens Dots", nullptr},
                                          {"Size", nullptr, [](int, int) { return 0.12f; }},
                                          {"Chroma", nullptr, [](int, int) { return 0.9f; }},
                                          {"Render_Scale", "Full", nullptr}},
                                   30.0);
  ASSERT_EQ(direct.size(), 1u);
  EXPECT_LE(rendertest::maxDifference(rendered[0], direct[0]), kTolerance);
  // And the settings matter: the plugin's defaults give another picture.
  const auto defaults = renderDirect({in}, {}, 30.0);
  EXPECT_GT(rendertest::maxDifference(rendered[0], defaults[0]), 0.1f);
}

TEST_F(RenderMatch, RampsAndKeyframesFollowTheClip) {
  // Four frames of a moving picture at 2 fps: host times 0, 0.5, 1, 1.5 s.
  std::vector<media::Frame> inputs;
  std::filesystem::create_directory(dir / "in");
  for (int k = 0; k < 4; ++k) {
    const std::string file = path("in/f_" + std::to_string(k) + ".png");
    ASSERT_TRUE(imageio::writePNG(file, testPicture(kW, kH, k)));
    inputs.emplace_back();
    ASSERT_TRUE(imageio::readPNG(file, inputs.back()));
  }
  const auto r = runRender({path("in/f_%d.png"), path("out_%d.png"), "--fps", "2", "--bpm", "96", "-p", "Drift=0..1",
                            "-p", "Refract=0.5@0,2@1s", "-p", "Style=Fluted V@0,Hex@2f"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto rendered = readSequence(path("out_%d.png"), 4);
  const auto direct = renderDirect(inputs,
                                   {{"Drift", nullptr, [](int k, int n) { return float(k) / float(n - 1); }},
                                    // 0.5 at 0 s to 2 at 1 s (frame 2), then held
                                    {"Refract", nullptr, [](int k, int) { return k >= 2 ? 2.0f : 0.5f + 0.75f * float(k); }},
                                    {"Style", nullptr, [](int k, int) { return k >= 2 ? 7.0f : 0.0f; }}},
                                   2.0, 96.0);
  ASSERT_EQ(direct.size(), 4u);
  for (int k = 0; k < 4; ++k)
    EXPECT_LE(rendertest::maxDifference(rendered[std::size_t(k)], direct[std::size_t(k)]), kTolerance) << "frame " << k;
  // Held at their first values the last frame looks different: the ramps did something.
  const auto held = renderDirect(inputs,
                                 {{"Drift", nullptr, [](int, int) { return 0.0f; }},
                                  {"Refract", nullptr, [](int, int) { return 0.5f; }},
                                  {"Style", "Fluted V", nullptr}},
                                 2.0, 96.0);
  EXPECT_GT(rendertest::maxDifference(rendered[3], held[3]), 0.1f);
}

}  // namespace
