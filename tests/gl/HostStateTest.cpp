// Every plugin call hands the host's GL state back as it found it.
#include <array>

#include "GLTestSupport.h"

namespace {

struct GLStateSnapshot {
  GLint drawFbo = 0, readFbo = 0, program = 0, vao = 0, arrayBuffer = 0, activeTexture = 0;
  std::array<GLint, 4> viewport{};
  std::array<GLint, 16> textures{}, samplers{};
  std::array<GLfloat, 4> clearColor{};
  GLboolean blend = GL_FALSE, depth = GL_FALSE, cull = GL_FALSE, scissor = GL_FALSE, stencil = GL_FALSE;
  GLboolean discard = GL_FALSE;
  std::array<GLboolean, 4> colourMask{};
  std::array<GLint, 2> polygonMode{};  // front and back on compatibility contexts
  GLint unpackBuffer = 0, packBuffer = 0;

  static GLStateSnapshot take() {
    GLStateSnapshot s;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.drawFbo);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s.readFbo);
    glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s.vao);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.arrayBuffer);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeTexture);
    glGetIntegerv(GL_VIEWPORT, s.viewport.data());
    glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clearColor.data());
    for (int i = 0; i < 16; ++i) {
      glActiveTexture(GLenum(GL_TEXTURE0 + i));
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.textures[std::size_t(i)]);
      glGetIntegerv(GL_SAMPLER_BINDING, &s.samplers[std::size_t(i)]);
    }
    glActiveTexture(GLenum(s.activeTexture));
    s.blend = glIsEnabled(GL_BLEND);
    s.depth = glIsEnabled(GL_DEPTH_TEST);
    s.cull = glIsEnabled(GL_CULL_FACE);
    s.scissor = glIsEnabled(GL_SCISSOR_TEST);
    s.stencil = glIsEnabled(GL_STENCIL_TEST);
    s.discard = glIsEnabled(GL_RASTERIZER_DISCARD);
    glGetBooleanv(GL_COLOR_WRITEMASK, s.colourMask.data());
    glGetIntegerv(GL_POLYGON_MODE, s.polygonMode.data());
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &s.unpackBuffer);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &s.packBuffer);
    return s;
  }
  bool operator==(const GLStateSnapshot&) const = default;
};

class HostState : public orvtest::GLTest {};

// The host binds its own objects everywhere the plugin might touch, calls,
// and expects to find them again. Includes render scales and a frame refused
// for lack of an input.
TEST_F(HostState, EveryCallLeavesTheHostStateAsFound) {
  std::string error;
  auto lib = host::PluginLibrary::load(ORV_PLUGIN_PATH, &error);
  ASSERT_TRUE(lib) << error;
  ASSERT_TRUE(lib->initialise());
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
    const GLStateSnapshot before = GLStateSnapshot::take();
    call();
    const GLStateSnapshot after = GLStateSnapshot::take();
    EXPECT_TRUE(before == after) << what;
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
