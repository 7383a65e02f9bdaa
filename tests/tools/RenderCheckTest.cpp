// orv_render --check: our plugin passes with what a host sees spelt out;
// libraries a host could not use fail with the reason and a non-zero code.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "BrokenLibrary.h"
#include "RenderTestUtil.h"
#include "tools/ExitCodes.h"

namespace {

using rendertest::runRender;

// The scratch-folder base supplies dir and path(), which these tests use to place test files and
// generated libraries.
class RenderCheck : public rendertest::ScratchTest {};

TEST_F(RenderCheck, OurPluginPassesAndReportsItsIdentity) {
  // With no plugin path, --check examines the build's plugin at a 64x36 instance, and that size
  // must appear on the instance line of the report.
  const auto r = runRender({"--check", "--size", "64x36"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // The version plugMain reports is the project's (both read from the identity record).
  for (const std::string piece :
       // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): joined with the version on purpose
       {"identity    \"Orv Brindlecast\" (Q2T9), effect, version " ORV_PROJECT_VERSION "\n", "API         FFGL 2.1\n",
        "parameters  26\n", "instance    64x36\n", "GL errors   none\n", "GL state    handed back as found\n",
        "result      OK"})
    EXPECT_NE(r.out.find(piece), std::string::npos) << piece << "\n" << r.out;
  // The mean alpha depends on the drawn picture, so only the fixed prefix of this line is checked.
  EXPECT_NE(r.out.find("picture     drawn, mean alpha "), std::string::npos) << r.out;
}

// A library that the check must refuse with kExitPlugin and a piece of the reason in standard
// output.
struct BadCase {
  const char* label;
  std::string plugin;  // "@" stands for the scratch folder
  const char* env;     // FAILING_PLUGIN_AT, or null
  const char* reason;
};

// Gives each case its label as the name in gtest output.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.label; }

class RenderCheckBad : public rendertest::ScratchTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(RenderCheckBad, FailsWithTheReason) {
  const BadCase& c = GetParam();
  // This file is written for every case, so the NotALibrary case finds a text file with a .so
  // name.
  std::ofstream(path("text.so")) << "not a library";
  std::string plugin = c.plugin;
  // Only the first @ is replaced; for example, "@/nothing.so" becomes the scratch folder path
  // followed by /nothing.so.
  if (const auto at = plugin.find('@'); at != std::string::npos) plugin.replace(at, 1, dir.string());
  std::vector<std::pair<std::string, std::string>> env;
  // The failing plugin reads this variable to choose where it fails; when the variable is unset,
  // it fails at instantiation.
  if (c.env) env.emplace_back("FAILING_PLUGIN_AT", c.env);
  const auto r = runRender({"--check", plugin, "--size", "32x18"}, env);
  EXPECT_EQ(r.exitCode, render::kExitPlugin) << r.out << r.err;
  EXPECT_NE(r.out.find("result      FAILED: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
}

// The first two cases never reach plugMain. The last three use the failing plugin at each of the
// three steps it can fail at: instantiate, initialise and info.
INSTANTIATE_TEST_SUITE_P(
    Libraries, RenderCheckBad,
    ::testing::Values(BadCase{"Missing", "@/nothing.so", nullptr, "not a plugin library: "},
                      BadCase{"NotALibrary", "@/text.so", nullptr, "not a plugin library: "},
                      BadCase{"NoInstance", ORV_FAILING_PLUGIN, nullptr, "FF_INSTANTIATE_GL fails at 32x18"},
                      BadCase{"NoInitialise", ORV_FAILING_PLUGIN, "initialise", "FF_INITIALISE_V2 refused"},
                      BadCase{"NoInfo", ORV_FAILING_PLUGIN, "info", "FF_GET_INFO fails"}),
    [](const auto& info) { return std::string(info.param.label); });

// Every way a library file breaks ends the check with a code below 128 (no
// signal) and the reason. Made from our plugin's bytes or built for the test.
struct BrokenCase {
  std::string kind;    // a brokenlib kind, or a library built to fail
  std::string plugin;  // empty: made from our plugin
  const char* env;     // CRASHING_PLUGIN_AT, or null
  int exitCode;
  const char* reason;
};

// Names cases by kind, so the printed value matches the generated test name.
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.kind; }

class RenderCheckBroken : public rendertest::ScratchTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(RenderCheckBroken, RefusesWithAMessage) {
  const BrokenCase& c = GetParam();
  std::string plugin = c.plugin;
  // Only brokenlib kinds leave plugin empty. Those are built from the bytes of the build's plugin
  // and written into the scratch folder as <kind>.so.
  if (plugin.empty()) {
    std::ifstream in(ORV_PLUGIN_PATH, std::ios::binary);
    const std::vector<unsigned char> good{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::vector<unsigned char> bad = brokenlib::make(c.kind, good);
    // The test stops here whenever make returns nothing, for example for a kind that brokenlib
    // does not list.
    ASSERT_FALSE(bad.empty()) << c.kind;
    plugin = path(c.kind + ".so");
    std::ofstream(plugin, std::ios::binary)
        .write(reinterpret_cast<const char*>(bad.data()), std::streamsize(bad.size()));
  }
  std::vector<std::pair<std::string, std::string>> env;
  // The crashing plugin dies at the named step; when the variable is unset, it dies in
  // FF_PROCESS_OPENGL.
  if (c.env) env.emplace_back("CRASHING_PLUGIN_AT", c.env);
  const auto r = runRender({"--check", plugin, "--size", "32x18"}, env);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
  EXPECT_NE(r.out.find("result      FAILED: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
  // Prints each kind's exit code and result line to standard output, whether or not the
  // expectations above passed, so a run shows every refusal message.
  std::printf("%-26s exit %d: %s", c.kind.c_str(), r.exitCode, r.out.substr(r.out.find("result")).c_str());
}

// The first nine kinds are made from our plugin by brokenlib. The rest name libraries built to
// fail, and the crashing plugin is told through env where to die. Every case expects kExitPlugin.
const BrokenCase kBrokenCases[] = {
    BrokenCase{"cut-at-64-bytes", "", nullptr, render::kExitPlugin, "cut short or damaged: its program headers end"},
    BrokenCase{"headers-only", "", nullptr, render::kExitPlugin, "cut short or damaged: loadable segment"},
    BrokenCase{"cut-in-half", "", nullptr, render::kExitPlugin, "the file is cut short or damaged: "},
    BrokenCase{"cut-by-one-byte", "", nullptr, render::kExitPlugin, "cut short or damaged: its section headers"},
    BrokenCase{"noise-after-elf-magic", "", nullptr, render::kExitPlugin, "damaged ELF header"},
    BrokenCase{"noise-after-pe-magic", "", nullptr, render::kExitPlugin, "a Windows DLL"},
    BrokenCase{"segment-past-end", "", nullptr, render::kExitPlugin, "cut short or damaged: loadable segment"},
    BrokenCase{"wrong-architecture", "", nullptr, render::kExitPlugin, "built for ARM64; this program runs on x86-64"},
    BrokenCase{"damaged-dynamic-section", "", nullptr, render::kExitPlugin, "loading it crashes with SIGSEGV"},
    BrokenCase{"crashes-when-loaded", ORV_CRASH_ON_LOAD_LIBRARY, nullptr, render::kExitPlugin,
               "loading it crashes with SIGSEGV"},
    BrokenCase{"no-plugMain", ORV_NO_ENTRY_LIBRARY, nullptr, render::kExitPlugin, "does not export plugMain"},
    BrokenCase{"fails-to-instantiate", ORV_FAILING_PLUGIN, nullptr, render::kExitPlugin, "FF_INSTANTIATE_GL fails"},
    BrokenCase{"crashes-in-instantiate", ORV_CRASHING_PLUGIN, "instantiate", render::kExitPlugin,
               "crashed in FF_INSTANTIATE_GL (SIGSEGV"},
    BrokenCase{"crashes-in-process", ORV_CRASHING_PLUGIN, nullptr, render::kExitPlugin,
               "crashed in FF_PROCESS_OPENGL (SIGSEGV"},
};

// Gtest names allow only letters, digits and underscores, so each hyphen in a kind becomes an
// underscore; for example, cut-at-64-bytes gives cut_at_64_bytes.
INSTANTIATE_TEST_SUITE_P(Kinds, RenderCheckBroken, ::testing::ValuesIn(kBrokenCases), [](const auto& info) {
  std::string name;
  for (char ch : info.param.kind) name += ch == '-' ? '_' : ch;
  return name;
});

}  // namespace
