// The performance log's GPU timer on a real context: timestamp pairs are
// polled without waiting, turn into GPU figures, and teardown deletes them.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/PerfLog.h"
#include "diagnostics/PerfSystem.h"
#include "support/GLTestSupport.h"

namespace {

// Real GPU queries; clock, environment and file replaced.
class GLOnlySystem : public orv::PerfSystem {
 public:
  double now = 50.0;
  std::vector<std::string> lines;
  double monotonicSeconds() override { return now; }
  std::string localTimeText() override { return "2024-01-01 00:00:00"; }
  bool envPresent(const char* name) override { return std::string(name) == "FX_PERF"; }
  std::optional<std::string> envValue(const char*) override { return std::nullopt; }
  bool pathExists(const std::string&) override { return false; }
  bool appendLine(const std::string&, const std::string& text) override {
    lines.push_back(text);
    return true;
  }
  std::optional<std::string> documentsFolder() override { return std::nullopt; }
};

class PerfLogGLTest : public orvtest::GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    orv::resetPerfLogShared();
    previous = orv::setPerfSystem(&sys);
    pass = std::make_unique<orvtest::PassRunner>(
        "#version 410 core\nin vec2 uv;\nout vec4 fragColor;\n"
        "void main() { fragColor = vec4(uv, 0.25, 1.0); }\n");
    ASSERT_TRUE(pass->ok()) << pass->log();
  }
  void TearDown() override {
    orv::perfReleaseGl(state);
    pass.reset();
    orv::setPerfSystem(previous);
    orv::resetPerfLogShared();
    GLTest::TearDown();
  }
  void frame() {
    orv::perfBeginFrame(state);
    pass->run(32, 32);  // reads back, so the frame's work is done on return
    orv::perfEndFrame(state, 64, 64, 1.0f);
    glFinish();  // and so is the end timestamp: the next poll finds it ready
    sys.now += 1.0 / 64.0;
  }
  GLOnlySystem sys;
  orv::PerfSystem* previous = nullptr;
  orv::PerfLogState state;
  std::unique_ptr<orvtest::PassRunner> pass;
};

TEST_F(PerfLogGLTest, FinishedFramesGiveGpuTimes) {
  while (sys.lines.empty() && sys.now < 56.0) frame();
  ASSERT_EQ(sys.lines.size(), 1u);
  const std::string& line = sys.lines[0];
  double avg = 0, max = 0;
  ASSERT_EQ(std::sscanf(line.c_str() + line.find("gpu "), "gpu %lf ms (max %lf)", &avg, &max), 2) << line;
  // llvmpipe's timestamps can tie for tiny frames (the pair is then dropped),
  // but over 5 s some frames must have been read.
  EXPECT_GE(avg, 0.0) << line;
  EXPECT_LE(avg, max + 0.005) << line;  // both printed to 2 decimals
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(PerfLogGLTest, TeardownDeletesTheQueriesAndLoggingCarriesOn) {
  for (int i = 0; i < 6; ++i) frame();
  ASSERT_TRUE(state.queriesMade);
  const std::vector<GLuint> names(state.queries, state.queries + 8);
  for (GLuint q : names) EXPECT_TRUE(glIsQuery(q)) << q;
  orv::perfReleaseGl(state);
  for (GLuint q : names) EXPECT_FALSE(glIsQuery(q)) << q;
  EXPECT_FALSE(state.queriesMade);
  EXPECT_TRUE(state.on);

  for (int i = 0; i < 6; ++i) frame();
  EXPECT_TRUE(state.queriesMade);
  EXPECT_GT(state.gpuSamples, 0);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
