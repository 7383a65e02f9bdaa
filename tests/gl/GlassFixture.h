// Fixture for the glass tests: loads the real plugin library into our
// headless host, makes instances and input pictures, renders one frame into
// an RGBA32F host framebuffer and reads it back as floats.
#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/HeadlessHost.h"
#include "support/GLTestSupport.h"
#include "support/PluginLibraryFixture.h"

namespace glasstest {

inline const char* const kStyles[8] = {"Fluted V", "Fluted H", "Blocks", "Pixel", "Diamond", "Lens Dots", "Wave", "Hex"};

// An input texture owned by the test.
struct Input {
  host::InputTexture tex;
  Input() = default;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input() { host::deleteInputTexture(tex); }
};

// r = u, g = v, b = (u + v) / 2 at texel centres, alpha 1: linear in both
// axes, so a bilinear read anywhere returns the position it was taken at
// (clamped to the outer texel centres), and each colour channel of the
// output tells where that channel was read.
inline std::vector<float> coordinatePicture(int w, int h) {
  std::vector<float> px(std::size_t(w) * std::size_t(h) * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float u = (float(x) + 0.5f) / float(w), v = (float(y) + 0.5f) / float(h);
      float* p = &px[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
      p[0] = u;
      p[1] = v;
      p[2] = (u + v) * 0.5f;
      p[3] = 1.0f;
    }
  return px;
}

class GlassPluginTest : public orvtest::InitialisedPluginTest {
 protected:
  void TearDown() override {
    target.reset();
    orvtest::InitialisedPluginTest::TearDown();
  }

  // An instance at default settings.
  std::unique_ptr<host::PluginInstance> instance(int w, int h) {
    std::string error;
    auto inst = host::PluginInstance::create(*lib, w, h, &error);
    EXPECT_TRUE(inst) << error;
    return inst;
  }

  // Switches off every framework feature that could displace, relight or
  // replace the glass result.
  static void frameworkNeutral(host::PluginInstance& inst) {
    EXPECT_TRUE(inst.setParam("Studio_3D", 0.0f));
    EXPECT_TRUE(inst.setParam("Inertia", 0.0f));
    EXPECT_TRUE(inst.setOption("Motion_Mode", "No Motion"));
    EXPECT_TRUE(inst.setOption("Material", "None"));
  }

  // An instance where nothing but the lens moves the picture: also no frost,
  // dispersion, tint, bevel or volume light, and Mix 1.
  std::unique_ptr<host::PluginInstance> neutralInstance(int w, int h) {
    auto inst = instance(w, h);
    if (!inst) return inst;
    frameworkNeutral(*inst);
    const std::pair<const char*, float> glass[] = {{"Frost", 0.0f}, {"Chroma", 0.0f}, {"Tint", 0.0f},
                                                   {"Edges", 0.0f}, {"Mix", 1.0f},    {"Volume_3D", 0.0f}};
    for (const auto& [name, value] : glass) EXPECT_TRUE(inst->setParam(name, value)) << name;
    return inst;
  }

  // Sets the lens parameters.
  static void setLens(host::PluginInstance& inst, int style, float size, float refract, float magnify) {
    EXPECT_TRUE(inst.setParam("Style", float(style)));
    EXPECT_TRUE(inst.setParam("Size", size));
    EXPECT_TRUE(inst.setParam("Refract", refract));
    EXPECT_TRUE(inst.setParam("Magnify", magnify));
  }

  static void makeInput(Input& in, int w, int h, const std::vector<float>& rgba) {
    in.tex = host::makeInputTexture(w, h, rgba, 0, 0, GL_RGBA32F);
  }

  // One frame of `inst` on `in`, read back (row 0 = bottom).
  std::vector<float> render(host::PluginInstance& inst, const Input& in) {
    if (!target || target->width() != inst.width() || target->height() != inst.height())
      target = host::RenderTarget::create(inst.width(), inst.height(), GL_RGBA32F);
    if (!target) {
      ADD_FAILURE() << "no render target";
      return {};
    }
    target->clear(0.25f, 0.5f, 0.75f, 1.0f);  // a frame that draws nothing shows up
    EXPECT_EQ(inst.process(&in.tex, *target), FF_SUCCESS);
    return target->readFloats();
  }

  std::unique_ptr<host::RenderTarget> target;
};

}  // namespace glasstest
