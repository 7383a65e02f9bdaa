// Moving a shader onto one that already holds a program: each shared
// reference ends up with exactly one owner, so releasing both owners deletes
// every program, and the program that moved still draws.
#include <utility>

#include "GLTestSupport.h"
#include "kit/ffglex/FFGLScreenQuad.h"
#include "kit/ffglex/FFGLShader.h"
#include "kit/ffglex/SharedProgramTable.h"

namespace {

using ffglex::FFGLShader;

const char* const kVertex =
    "#version 410 core\n"
    "layout(location = 0) in vec4 vPosition;\n"
    "void main() { gl_Position = vPosition; }\n";
// Two programs: same uniform, different output channel.
const char* const kFragments[2] = {
    "#version 410 core\nout vec4 fragColor;\nuniform float v;\nvoid main() { fragColor = vec4(v, 0, 0, 1); }\n",
    "#version 410 core\nout vec4 fragColor;\nuniform float v;\nvoid main() { fragColor = vec4(0, v, 0, 1); }\n",
};

constexpr ffglex::UniformNames kNames{"v"};

// One pixel drawn with the shader, v = 0.25.
std::vector<float> drawPixel(FFGLShader& s) {
  auto target = host::RenderTarget::create(1, 1);
  ffglex::FFGLScreenQuad quad;
  quad.Initialise();
  glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer());
  glViewport(0, 0, 1, 1);
  s.Use();
  s.Slots(kNames).Set(kNames["v"], 0.25f);
  quad.Draw();
  glUseProgram(0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  quad.Release();
  return target->readFloats();
}

class ShaderMove : public orvtest::GLTest {};

TEST_F(ShaderMove, AssignmentOntoALiveShaderKeepsEveryReference) {
  struct Case {
    const char* name;
    int targetProgram;  // fragment the target holds before the move
    int sourceProgram;  // fragment the moved shader holds
  };
  const Case cases[] = {
      {"one shared program", 0, 0},
      {"two programs", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t entriesBefore = ffglex::SharedProgramEntryCount();
    FFGLShader target, source;
    ASSERT_TRUE(target.Compile(kVertex, kFragments[c.targetProgram], "move target")) << target.GetLastError();
    ASSERT_TRUE(source.Compile(kVertex, kFragments[c.sourceProgram], "move source")) << source.GetLastError();
    const GLuint held = target.GetGLID(), moving = source.GetGLID();
    EXPECT_EQ(held == moving, c.targetProgram == c.sourceProgram);

    target = std::move(source);
    EXPECT_EQ(target.GetGLID(), moving);
    EXPECT_EQ(source.GetGLID(), held);  // the target's reference, not lost

    // The old program's reference goes; the moved one still draws v into its channel.
    source.FreeGLResources();
    ASSERT_TRUE(glIsProgram(moving));
    const std::vector<float> px = drawPixel(target);
    const float expected[4] = {c.sourceProgram == 0 ? 0.25f : 0.0f, c.sourceProgram == 1 ? 0.25f : 0.0f, 0, 1};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(px[std::size_t(k)], expected[k], 1e-6f) << "channel " << k;

    // The last owner lets go: the table is as before and no program is left.
    target.FreeGLResources();
    EXPECT_EQ(ffglex::SharedProgramEntryCount(), entriesBefore);
    EXPECT_FALSE(glIsProgram(held));
    EXPECT_FALSE(glIsProgram(moving));
  }
}

}  // namespace
