#include "RenderTestUtil.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

extern char** environ;

namespace rendertest {
namespace {

std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const bool replaced = std::any_of(extra.begin(), extra.end(),
                                      [&](const auto& kv) { return entry.rfind(kv.first + "=", 0) == 0; });
    // The tests say which plugin to use; an ORV_PLUGIN of the caller's must not leak in.
    if (!replaced && entry.rfind("ORV_PLUGIN=", 0) != 0) out.push_back(entry);
  }
  for (const auto& [k, v] : extra) out.push_back(k + "=" + v);
  return out;
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& outFile,
            const std::string& errFile) {
  std::vector<std::string> all{ORV_RENDER_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (auto& a : all) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int waitRender(pid_t pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

RunResult runRender(const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& env) {
  // Captured outside the scratch folder, whose contents some tests check.
  const std::string base = std::filesystem::temp_directory_path() / ("orv-render-run-" + std::to_string(getpid()));
  RunResult r;
  r.exitCode = waitRender(spawn(args, environmentWith(env), base + ".out", base + ".err"));
  r.out = readFile(base + ".out");
  r.err = readFile(base + ".err");
  std::filesystem::remove(base + ".out");
  std::filesystem::remove(base + ".err");
  return r;
}

pid_t startRender(const std::vector<std::string>& args) {
  return spawn(args, environmentWith({}), "/dev/null", "/dev/null");
}

media::Frame testPicture(int width, int height, int frame) {
  media::Frame f{width, height, std::vector<float>(std::size_t(width) * std::size_t(height) * 4)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const float u = (float(x) + 0.5f) / float(width), v = (float(y) + 0.5f) / float(height);
      const float du = u - 0.35f - 0.1f * float(frame), dv = v - 0.5f;
      const float a = du * du + dv * dv < 0.06f ? 1.0f : 0.4f;
      const float r = 0.5f + 0.5f * std::sin(18.0f * u), g = v, b = ((x / 4 + y / 4) % 2) ? 0.9f : 0.2f;
      float* p = &f.rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
      p[0] = r * a, p[1] = g * a, p[2] = b * a, p[3] = a;
    }
  return f;
}

std::vector<std::string> listFolder(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

float maxDifference(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return INFINITY;
  float m = 0.0f;
  for (std::size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(a[i] - b[i]));
  return m;
}

float maxAlphaDifference(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return INFINITY;
  float m = 0.0f;
  for (std::size_t i = 3; i < a.size(); i += 4) m = std::max(m, std::abs(a[i] - b[i]));
  return m;
}

void ScratchTest::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Parameterised tests carry '/' in their names.
  std::string name = std::string(info->test_suite_name()) + "-" + info->name();
  std::replace(name.begin(), name.end(), '/', '_');
  dir = std::filesystem::temp_directory_path() / ("orv-render-" + name + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
}

void ScratchTest::TearDown() { std::filesystem::remove_all(dir); }

}  // namespace rendertest
