// Every plugin call hands the host's GL state back as it found it.
#include "GLTestSupport.h"
#include "PluginLibraryFixture.h"
#include "host/HostGLState.h"

namespace {

class HostState : public orvtest::InitialisedPluginTest {};

// The host binds its own objects everywhere the plugin might touch, calls,
// and expects to find them again. Includes render scales and a frame refused
// for lack of an input.
TEST_F(HostState, EveryCallLeavesTheHostStateAsFound) {
  const int w = 48, h = 32;
  auto target = host::RenderTarget::create(w, h, GL_RGBA8);
  auto other = host::RenderTarget::create(8, 8, GL_RGBA8);
  auto input = host::makeInputTexture(w, h, std::vector<float>(std::size_t(w) * h * 4, 0.5f), 64, 64);

  // Sentinel objects of the host's own.
  GLuint sentinelTextures[16];
  glGenTextures(16, sentinelTextures);
  for (int i = 0; i < 16; ++i) {
    glActiveTexture(GLenum(GL_TEXTURE0 + i));
    glBindTexture(GL_TEXTURE_2D, sentinelTextures[i]);
  }
  glActiveTexture(GL_TEXTURE3);
  GLuint vao = 0, vbo = 0;
  glGenVertexArrays(1, &vao);
  glGenBuffers(1, &vbo);
  glBindVertexArray(vao);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  orvtest::PassRunner dummy("#version 410 core\nout vec4 c;\nvoid main(){c=vec4(1.0);}\n");
  ASSERT_TRUE(dummy.ok()) << dummy.log();
  glUseProgram(dummy.program());
  glClearColor(0.1f, 0.2f, 0.3f, 0.4f);
  // Sampler objects of the host's on two units, and a buffer on each pixel
  // transfer target (the plugin unbinds them while it works).
  GLuint hostSamplers[2], pixelBuffers[2];
  glGenSamplers(2, hostSamplers);
  glBindSampler(0, hostSamplers[0]);
  glBindSampler(5, hostSamplers[1]);
  glGenBuffers(2, pixelBuffers);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pixelBuffers[0]);
  glBufferData(GL_PIXEL_UNPACK_BUFFER, 16, nullptr, GL_STREAM_DRAW);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, pixelBuffers[1]);
  glBufferData(GL_PIXEL_PACK_BUFFER, 16, nullptr, GL_STREAM_READ);

  std::unique_ptr<host::PluginInstance> instance;
  auto check = [&](const char* what, auto&& call) {
    // The host draws into `target` but has `other` bound for reading.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target->framebuffer());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, other->framebuffer());
    glViewport(3, 2, w - 5, h - 4);
    const host::HostGLState before = host::HostGLState::take();
    call();
    const host::HostGLState after = host::HostGLState::take();
    EXPECT_TRUE(before == after) << what << "\n" << before.diff(after);
  };
  auto process = [&](const host::InputTexture* in) {
    FFGLTextureStruct tex{};
    FFGLTextureStruct* list[1] = {&tex};
    ProcessOpenGLStruct gl{};
    if (in) {
      tex = {FFUInt32(in->width), FFUInt32(in->height), FFUInt32(in->allocWidth), FFUInt32(in->allocHeight),
             in->handle};
      gl.numInputTextures = 1;
      gl.inputTextures = list;
    }
    gl.HostFBO = target->framebuffer();
    return lib->callPointer(FF_PROCESS_OPENGL, &gl, instance->id()).UIntValue;
  };

  check("instantiate", [&] { instance = host::PluginInstance::create(*lib, w, h); });
  ASSERT_TRUE(instance);
  for (const char* scale : {"Auto", "Full", "75%", "50%"}) {
    instance->setOption("Render_Scale", scale);
    for (int frame = 0; frame < 3; ++frame) {
      check(scale, [&] { EXPECT_EQ(process(&input), FF_SUCCESS); });
    }
  }
  instance->setOption("Motion_Mode", "Motion");
  instance->setOption("Scope", "Person");
  check("reveal and stabilisation", [&] { EXPECT_EQ(process(&input), FF_SUCCESS); });
  check("no input", [&] { EXPECT_EQ(process(nullptr), FF_FAIL); });
  check("deinstantiate", [&] { instance->destroy(); });

  glBindSampler(0, 0);
  glBindSampler(5, 0);
  glDeleteSamplers(2, hostSamplers);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glDeleteBuffers(2, pixelBuffers);
  glUseProgram(0);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glDeleteBuffers(1, &vbo);
  glDeleteVertexArrays(1, &vao);
  glDeleteTextures(16, sentinelTextures);
  host::deleteInputTexture(input);
}

}  // namespace
