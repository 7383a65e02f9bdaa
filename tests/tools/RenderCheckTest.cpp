// orv_render --check: our plugin passes with what a host sees spelt out;
// libraries a host could not use fail with the reason and a non-zero code.
#include <fstream>

#include "RenderTestUtil.h"
#include "tools/ExitCodes.h"

namespace {

using rendertest::runRender;

class RenderCheck : public rendertest::ScratchTest {};

TEST_F(RenderCheck, OurPluginPassesAndReportsItsIdentity) {
  const auto r = runRender({"--check", "--size", "64x36"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // The version plugMain reports is the project's (both read from the identity record).
  for (const std::string piece :
       // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): joined with the version on purpose
       {"identity    \"Orv Brindlecast\" (Q2T9), effect, version " ORV_PROJECT_VERSION "\n", "API         FFGL 2.1\n",
        "parameters  26\n", "instance    64x36\n", "GL errors   none\n", "GL state    handed back as found\n",
        "result      OK"})
    EXPECT_NE(r.out.find(piece), std::string::npos) << piece << "\n" << r.out;
  EXPECT_NE(r.out.find("picture     drawn, mean alpha "), std::string::npos) << r.out;
}

struct BadCase {
  const char* label;
  std::string plugin;  // "@" stands for the scratch folder
  const char* env;     // FAILING_PLUGIN_AT, or null
  const char* reason;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.label; }

class RenderCheckBad : public rendertest::ScratchTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(RenderCheckBad, FailsWithTheReason) {
  const BadCase& c = GetParam();
  std::ofstream(path("text.so")) << "not a library";
  std::string plugin = c.plugin;
  if (const auto at = plugin.find('@'); at != std::string::npos) plugin.replace(at, 1, dir.string());
  std::vector<std::pair<std::string, std::string>> env;
  if (c.env) env.emplace_back("FAILING_PLUGIN_AT", c.env);
  const auto r = runRender({"--check", plugin, "--size", "32x18"}, env);
  EXPECT_EQ(r.exitCode, render::kExitPlugin) << r.out << r.err;
  EXPECT_NE(r.out.find("result      FAILED: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, RenderCheckBad,
    ::testing::Values(BadCase{"Missing", "@/nothing.so", nullptr, "not a plugin library: "},
                      BadCase{"NotALibrary", "@/text.so", nullptr, "not a plugin library: "},
                      BadCase{"NoInstance", ORV_FAILING_PLUGIN, nullptr, "FF_INSTANTIATE_GL fails at 32x18"},
                      BadCase{"NoInitialise", ORV_FAILING_PLUGIN, "initialise", "FF_INITIALISE_V2 refused"},
                      BadCase{"NoInfo", ORV_FAILING_PLUGIN, "info", "FF_GET_INFO fails"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
