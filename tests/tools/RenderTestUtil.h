// Helpers for the renderer's tests: a scratch folder per test, pictures made
// in the test, and orv_render run as a child process with its exit code and
// output captured.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tools/Media.h"

namespace rendertest {

struct RunResult {
  int exitCode = -1;  // 128 + signal when the child died of one
  std::string out, err;
};

// Runs orv_render with `args`; `env` adds or replaces environment variables.
RunResult runRender(const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& env = {});
// Starts orv_render without waiting (output to /dev/null); returns the pid.
pid_t startRender(const std::vector<std::string>& args);
// Waits for a started child; its exit code, or 128 + signal.
int waitRender(pid_t pid);

// A test picture with structure and a varying alpha: colour bands, a disc of
// alpha 1 on a field of alpha 0.4, and a frame-dependent shift.
media::Frame testPicture(int width, int height, int frame = 0);

// Names in a folder (hidden ones included), sorted.
std::vector<std::string> listFolder(const std::filesystem::path& dir);

// Largest absolute difference over all channels.
float maxDifference(const std::vector<float>& a, const std::vector<float>& b);
// Largest absolute difference of the alpha channel only.
float maxAlphaDifference(const std::vector<float>& a, const std::vector<float>& b);

// Owns a fresh scratch folder for each test.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string path(const std::string& name) const { return (dir / name).string(); }
  std::filesystem::path dir;
};

}  // namespace rendertest
