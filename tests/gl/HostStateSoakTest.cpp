// Over a thousand frames of random parameters, sizes, render scales, inputs
// and bent host state, every call hands back the whole GL state the host had, and fifty
// instance lives (some on fresh contexts) draw the same pictures.
#include <random>

#include "RobustnessUtil.h"
#include "host/HostGLState.h"
#include "host/HostStateCases.h"

namespace {

using host::HostGLState;

class HostStateSoak : public orvtest::PluginLibraryTest {
 protected:
  void SetUp() override {
    PluginLibraryTest::SetUp();
    ASSERT_TRUE(lib->initialise());
  }
};

TEST_F(HostStateSoak, ThousandRandomFramesLeaveTheStateAsFound) {
  std::mt19937 rng(20240611u);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const std::vector<host::ParamInfo> params = lib->parameters();

  // A pool of host inputs of different picture and allocation sizes.
  std::vector<host::InputTexture> inputs;
  for (int i = 0; i < 6; ++i) {
    const int w = uniform(1, 48), h = uniform(1, 48);
    inputs.push_back(host::makeInputTexture(w, h, orvtest::testPicture(w, h), w + uniform(0, 1) * uniform(0, 40),
                                            h + uniform(0, 1) * uniform(0, 40)));
  }
  // The host's own objects, bound wherever the plugin might look.
  GLuint hostTextures[4], hostVao = 0, hostBuffer = 0;
  glGenTextures(4, hostTextures);
  glGenVertexArrays(1, &hostVao);
  glGenBuffers(1, &hostBuffer);
  orvtest::PassRunner hostProgram("#version 410 core\nout vec4 c;\nvoid main(){c=vec4(1.0);}\n");
  ASSERT_TRUE(hostProgram.ok());

  std::unique_ptr<host::PluginInstance> inst;
  std::unique_ptr<host::RenderTarget> target;
  int frames = 0, calls = 0;
  auto checked = [&](const char* what, auto&& call) {
    const HostGLState before = HostGLState::take();
    call();
    const std::string diff = before.diff(HostGLState::take());
    ++calls;
    ASSERT_EQ(diff, "") << what << " at frame " << frames;
  };
  // Wide viewports keep the 480-wide analysis fields short (their height
  // follows the aspect), so a thousand frames stay cheap.
  auto newInstance = [&] {
    const int w = uniform(24, 48), h = uniform(8, w / 2);
    if (inst) checked("deinstantiate", [&] { inst.reset(); });
    checked("instantiate", [&] { inst = host::PluginInstance::create(*lib, w, h); });
    ASSERT_TRUE(inst);
    target = host::RenderTarget::create(w, h, GL_RGBA8);
  };
  newInstance();

  for (frames = 0; frames < 1000; ++frames) {
    if (uniform(0, 99) == 0) newInstance();
    if (uniform(0, 49) == 0) {
      const int w = uniform(24, 48), h = uniform(8, w / 2);
      ASSERT_TRUE(inst->resize(w, h));
      target = host::RenderTarget::create(w, h, GL_RGBA8);
    }
    for (int k = uniform(0, 3); k > 0; --k) {
      const host::ParamInfo& p = params[std::size_t(uniform(0, int(params.size()) - 1))];
      const float v = p.type == FF_TYPE_OPTION
                          ? float(uniform(0, int(p.optionLabels.size()) - 1))
                          : p.min + (p.max - p.min) * std::uniform_real_distribution<float>(0, 1)(rng);
      inst->setParam(p.index, v);
    }
    inst->setTime(frames / 60.0);
    inst->setBeat(120.0f, float(frames % 120) / 120.0f);
    const host::InputTexture& input = inputs[std::size_t(uniform(0, int(inputs.size()) - 1))];

    // Half the frames the host arrives in the default state; the others with
    // its own objects bound where the plugin's guard restores them.
    glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer());
    glViewport(uniform(0, 2), uniform(0, 2), inst->width() - uniform(0, 2), inst->height() - uniform(0, 2));
    const bool busyHost = uniform(0, 1) == 1;
    if (busyHost) {
      for (int u = 0; u < 4; ++u) {
        glActiveTexture(GLenum(GL_TEXTURE0 + u * 3));
        glBindTexture(GL_TEXTURE_2D, hostTextures[u]);
      }
      glActiveTexture(GL_TEXTURE2);
      glBindVertexArray(hostVao);
      glBindBuffer(GL_ARRAY_BUFFER, hostBuffer);
      glUseProgram(hostProgram.program());
      glClearColor(0.3f, 0.1f, 0.2f, 0.9f);
    }
    // A busy host also leaves one piece of its GL state bent (the host's list of them).
    const std::vector<host::HostStateCase>& bentCases = host::hostStateCases();
    host::HostStateSetter bent(bentCases[std::size_t(uniform(0, int(bentCases.size()) - 1))]);
    const host::HostFrame hostFrame{target->framebuffer(), input.handle, inst->width(), inst->height()};
    const bool bend = busyHost && bent.available();
    if (bend) bent.apply(hostFrame);
    FFGLTextureStruct tex{FFUInt32(input.width), FFUInt32(input.height), FFUInt32(input.allocWidth),
                          FFUInt32(input.allocHeight), input.handle};
    FFGLTextureStruct* list[1] = {&tex};
    ProcessOpenGLStruct gl{1, list, target->framebuffer()};
    checked("process", [&] { EXPECT_EQ(lib->callPointer(FF_PROCESS_OPENGL, &gl, inst->id()).UIntValue, FF_SUCCESS); });
    if (bend) {
      EXPECT_TRUE(bent.depthStencilIntact(hostFrame)) << bent.currentCase().name << " at frame " << frames;
      bent.revert(hostFrame);
    }
    if (busyHost) {
      for (int u = 0; u < 4; ++u) {
        glActiveTexture(GLenum(GL_TEXTURE0 + u * 3));
        glBindTexture(GL_TEXTURE_2D, 0);
      }
      glActiveTexture(GL_TEXTURE0);
      glBindVertexArray(0);
      glBindBuffer(GL_ARRAY_BUFFER, 0);
      glUseProgram(0);
      glClearColor(0, 0, 0, 0);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  checked("deinstantiate", [&] { inst.reset(); });
  EXPECT_GE(calls, 1000);
  RecordProperty("state_checked_calls", calls);

  glDeleteTextures(4, hostTextures);
  glDeleteVertexArrays(1, &hostVao);
  glDeleteBuffers(1, &hostBuffer);
  for (host::InputTexture& t : inputs) host::deleteInputTexture(t);
}

// Fifty deinstantiate / instantiate rounds, every other one on a brand-new
// context (a host that lost its context), each drawing the first round's picture.
TEST_F(HostStateSoak, FiftyInstanceLivesDrawTheSamePictures) {
  const int w = 32, h = 12;
  const std::vector<float> picture = orvtest::testPicture(w, h);
  auto round = [&] {
    auto inst = host::PluginInstance::create(*lib, w, h);
    EXPECT_TRUE(inst);
    if (!inst) return std::vector<float>{};
    inst->setOption("Motion_Mode", "Motion");
    inst->setOption("Material", "Sand Dust");
    auto input = host::makeInputTexture(w, h, picture);
    auto target = host::RenderTarget::create(w, h);
    for (int f = 0; f < 2; ++f) {
      inst->setTime(f / 60.0);
      inst->setBeat(120.0f, f / 8.0f);
      EXPECT_EQ(inst->process(&input, *target), FF_SUCCESS);
    }
    std::vector<float> out = target->readFloats();
    inst.reset();
    target.reset();
    host::deleteInputTexture(input);
    return out;
  };
  const std::vector<float> first = round();
  ASSERT_FALSE(first.empty());
  for (int r = 1; r < 50; ++r) {
    if (r % 2) {
      context.reset();
      std::string error;
      context = host::GLContext::create(4, 1, &error);
      ASSERT_TRUE(context) << error;
    }
    const std::vector<float> out = round();
    ASSERT_EQ(out.size(), first.size());
    std::size_t differing = 0;
    // Same programs on the same data give identical floats on llvmpipe.
    for (std::size_t i = 0; i < out.size(); ++i) differing += std::fabs(out[i] - first[i]) > 1e-6f ? 1 : 0;
    ASSERT_EQ(differing, 0u) << "round " << r;
  }
}

}  // namespace
