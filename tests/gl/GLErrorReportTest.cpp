// The host's contexts report GL errors as they happen: each one fails the
// running test and names the plugin call it happened in; a test that means
// to provoke errors allows them explicitly.
#include <string>

#include <gtest/gtest-spi.h>

#include "GLErrorFailures.h"
#include "GLTestSupport.h"
#include "host/GLErrors.h"

namespace {

class GLErrorReports : public orvtest::GLTest {};

// GL_INVALID_ENUM: no such texture target.
void provokeError() { glBindTexture(GL_RGBA, 0); }

void provokeErrorDuring(FFUInt32 code) {
  const host::detail::PluginCallScope running(code);
  provokeError();
}

TEST_F(GLErrorReports, ContextHasSynchronousErrorOutput) {
  GLint flags = 0;
  glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
  EXPECT_NE(flags & GL_CONTEXT_FLAG_DEBUG_BIT, 0);
  EXPECT_TRUE(glIsEnabled(GL_DEBUG_OUTPUT));
  EXPECT_TRUE(glIsEnabled(GL_DEBUG_OUTPUT_SYNCHRONOUS));
}

TEST_F(GLErrorReports, AnErrorFailsTheTestAndNamesTheCall) {
  struct Case {
    FFUInt32 code;
    const char* named;
  };
  static const Case cases[] = {
      {FF_PROCESS_OPENGL, "GL error during FF_PROCESS_OPENGL: "},
      {FF_INSTANTIATE_GL, "GL error during FF_INSTANTIATE_GL: "},
      {FF_DEINSTANTIATE_GL, "GL error during FF_DEINSTANTIATE_GL: "},
      {200, "GL error during function code 200: "},
  };
  for (const Case& c : cases) EXPECT_NONFATAL_FAILURE(provokeErrorDuring(c.code), c.named);
  EXPECT_NONFATAL_FAILURE(provokeError(), "GL error outside any plugin call: ");
  // The reports take nothing from code that checks glGetError.
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
}

TEST_F(GLErrorReports, AllowedErrorsAreCountedNotFailed) {
  const orvtest::AllowGLErrors allow;
  provokeErrorDuring(FF_PROCESS_OPENGL);
  provokeError();
  EXPECT_EQ(allow.seen(), 2u);
  glGetError();
}

}  // namespace
