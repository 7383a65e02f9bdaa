// orv_frame_bench: what the real plugin costs and what it draws, through our
// headless host. Without a mode, the frame table (FrameTable.cpp); each mode
// is a file of its own (Modes.h). This file reads the command line, makes
// the context, loads the plugin and runs the mode.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench/frame/BenchCore.h"
#include "bench/frame/Modes.h"
#include "host/HeadlessHost.h"
#include "tools/CommandLine.h"

#ifndef ORV_DEFAULT_PLUGIN
// With no value supplied at build time, the default path is empty, and the plugin to load then
// comes only from ORV_PLUGIN in main.
#define ORV_DEFAULT_PLUGIN ""
#endif

namespace {

// ORV_BENCH_SERIAL: play a driver without a compile thread. The plugin reads
// the context's extensions, so Mesa is told to leave parallel_shader_compile
// out before the context is made.
void hideCompileThreadIfAsked() {
  if (!std::getenv("ORV_BENCH_SERIAL")) return;
  std::string o = "-GL_KHR_parallel_shader_compile -GL_ARB_parallel_shader_compile";
  // An override already in the environment is kept in front of the two removals; the final 1 makes
  // setenv replace the variable with the joined text.
  if (const char* e = std::getenv("MESA_EXTENSION_OVERRIDE")) o = std::string(e) + " " + o;
  setenv("MESA_EXTENSION_OVERRIDE", o.c_str(), 1);
}

// Only one to nine ASCII digits pass: nine digits top out at 999999999, so std::atoi on the text
// stays inside int, and a sign, space or point fails.
bool isWholeNumber(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos && text.size() < 10;
}

// The options declared since the first `first`.
std::vector<CLI::Option*> optionsFrom(CLI::App& app, std::size_t first) {
  std::vector<CLI::Option*> all = app.get_options();
  // first must not exceed the option count, and the tail is right only while get_options lists
  // options in the order they were added.
  return std::vector<CLI::Option*>(all.begin() + std::ptrdiff_t(first), all.end());
}

// Frame counts go in whole reports of the plugin's pass timing (30 frames).
int wholeReports(int frames) { return std::max(30, frames / 30 * 30); }

// Every value the command line fills; an absent mode leaves its vector empty or its flag false,
// which is how main picks the mode.
struct Arguments {
  // Frame-table defaults: 30 frames, all three sizes and all six variants.
  int frames = 30, sizes = 3, variants = 6;  // the frame table
  std::string renders;
  std::vector<std::string> compare, fieldsCompare, clipCompare, fields, clip, alternate, debrisShow;
  std::vector<int> passes, instructionFrames;
  bool debrisShowGiven = false, passesGiven = false, traceAllocations = false, changes = false;
  bench::RenderOptions render;
};

}  // namespace

// Rejects the combinations the parser cannot check, runs the file-only comparisons before any GL
// work, then makes the context, loads the plugin and runs the one mode asked for, or the frame
// table when none is.
int main(int argc, char** argv) {
  Arguments a;
  cli::CommandLine line("orv_frame_bench", R"(What the real plugin costs and what it draws, through the headless host.
Without a mode: start-up, then frame time per size and variant beside the
yardstick shader drawn on the same context, with the plugin's own section
times and per-frame counts. ORV_PLUGIN picks the plugin library.)",
                        {"orv_frame_bench [FRAMES [SIZES [VARIANTS]]]",
                         "orv_frame_bench --renders FILE [--cases I,J,...] [--frames N] [--param NAME=VALUE]... "
                         "[--size WxH]",
                         "orv_frame_bench --compare A B [--cases I,J,...] [--tolerance T,P,M]",
                         "orv_frame_bench --fields FILE [FRAMES] | --fields-compare A B",
                         "orv_frame_bench --clip FILE FRAMES W H [NAME=VALUE]... | --clip-compare A B",
                         "orv_frame_bench --passes [W H [FRAMES]] | --instruction-frames N [W H]",
                         "orv_frame_bench --trace-allocations | --changes",
                         "orv_frame_bench --debris-show [FRAMES [W H [BLOCK]]] [NAME=VALUE]...",
                         "orv_frame_bench --alternate OTHER.so [PAIRS]"});
  CLI::App& app = line.app();
  // Later rounded by wholeReports to whole 30s with one report at least: 10 gives 30, 75 gives 60.
  app.add_option("FRAMES", a.frames, "frames per variant, in whole 30s (default 30)")
      ->check(cli::wholeNumber(1, 1000000));
  app.add_option("SIZES", a.sizes, "how many of 1280x720, 1920x1080, 3840x2160 (default 3)")
      ->check(cli::wholeNumber(0, 3));
  app.add_option("VARIANTS", a.variants, "how many of the variants (default 6)")->check(cli::wholeNumber(0, 6));

  // The modes, one at most, each under its own option with its own arguments.
  const std::size_t firstMode = app.get_options().size();
  // The option count taken just above lets optionsFrom collect exactly the options added from here
  // to modeOptions, so anything added in between becomes a mode; they are options of the main app,
  // not subcommands, and their grouping is only the help heading set below.
  CLI::App* modes = &app;
  modes->add_option("--renders", a.renders, "every style's picture after a few frames into FILE")->type_name("FILE");
  modes->add_option("--compare", a.compare, "how far two --renders files part, case by case")
      ->expected(2)
      ->type_name("A B");
  // The optional FRAMES is not checked here; main rejects a second value that is not a whole
  // number.
  modes->add_option("--fields", a.fields, "the analysis fields' values, hashed per frame (default 150 frames)")
      ->expected(1, 2)
      ->type_name("FILE [FRAMES]");
  modes->add_option("--fields-compare", a.fieldsCompare, "which case, texture and frame two --fields files part at")
      ->expected(2)
      ->type_name("A B");
  // At least four values, so main can read FRAMES, W and H at indexes 1 to 3; the rest are
  // NAME=VALUE settings handed to dumpClip as they are.
  modes->add_option("--clip", a.clip, "a moving clip with OPTION=LABEL settings, its pictures into FILE")
      ->expected(4, CLI::detail::expected_max_vector_size)
      ->type_name("FILE FRAMES W H [NAME=VALUE]...");
  modes->add_option("--clip-compare", a.clipCompare, "how far two --clip files part")->expected(2)->type_name("A B");
  // No values is allowed and means 1920 x 1080 for 60 frames; any values given must be whole
  // numbers.
  modes->add_option("--passes", a.passes, "per pass of the plugin's GPU timing (default 1920 1080 60)")
      ->expected(0, 3)
      ->check(cli::wholeNumber(1, 1000000))
      ->type_name("[W H [FRAMES]]");
  // One or three values, N alone or N W H; two are rejected in main.
  modes->add_option("--instruction-frames", a.instructionFrames, "steady frames for callgrind (default 320x180)")
      ->expected(1, 3)
      ->check(cli::wholeNumber(1, 1000000))
      ->type_name("N [W H]");
  modes->add_flag("--trace-allocations", a.traceAllocations, "a backtrace for each steady-state allocation");
  modes->add_flag("--changes", a.changes, "a live show's settings changes: builds, waits, spikes");
  // Each value is checked alone here; the order, numbers before settings, is checked in main.
  modes
      ->add_option("--debris-show", a.debrisShow,
                   "a long show of Digital debris (default 22560 frames at 16x8, "
                   "blocks of 1000)")
      ->expected(0, CLI::detail::expected_max_vector_size)
      ->check(cli::rule("whole numbers, then NAME=VALUE settings",
                        [](const std::string& v) { return isWholeNumber(v) || v.find('=') != std::string::npos; }))
      ->type_name("[FRAMES [W H [BLOCK]]] [NAME=VALUE]...");
  modes->add_option("--alternate", a.alternate, "this build (A) and OTHER.so (B) frame for frame (default 30 pairs)")
      ->expected(1, 2)
      ->type_name("OTHER.so [PAIRS]");
  const std::vector<CLI::Option*> modeOptions = optionsFrom(app, firstMode);
  for (CLI::Option* o : modeOptions) {
    // Too many values is a mistake, not the start of the next argument; a
    // mode that ends in NAME=VALUE settings takes them all, not the frame
    // table's FRAMES.
    const bool openEnded = o->get_expected_max() >= CLI::detail::expected_max_vector_size;
    o->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->allow_extra_args(openEnded);
    o->group("Modes (one at most, instead of the frame table)");
    // Each pair excludes the other both ways, so two modes on one line fail at parse time.
    for (CLI::Option* other : modeOptions)
      if (other != o) o->excludes(other);
  }

  // The same counting as for the modes, for the options that go with --renders and --compare only.
  const std::size_t firstRenderOption = app.get_options().size();
  CLI::App* renderGroup = &app;
  // Indexes from 0 to renderCaseCount() - 1, comma-separated, e.g. 0,3,5.
  renderGroup->add_option("--cases", a.render.cases, "a subset of the cases (the same for both files)")
      ->delimiter(',')
      ->allow_extra_args(false)
      ->check(cli::wholeNumber(0, bench::renderCaseCount() - 1))
      ->type_name("I,J,...");
  cli::addNumber(*renderGroup, "--frames", a.render.frames, 1, 1000000, "N",
                 "frames per case (default 24, 40 with debris)");
  renderGroup
      ->add_option_function<std::string>(
          "--param",
          [&a](const std::string& v) {
            // The name ends at the first '=' and the rest is the number: "Inertia=0.5" appends
            // ("Inertia", 0.5f), once for each --param given.
            a.render.params.emplace_back(v.substr(0, v.find('=')), std::strtof(v.c_str() + v.find('=') + 1, nullptr));
          },
          "a number set on every case (repeatable)")
      ->check(cli::rule("NAME=NUMBER",
                        [](const std::string& v) {
                          const std::size_t eq = v.find('=');
                          char* end = nullptr;
                          // Without '=' or with nothing after it there is no number to read.
                          if (eq == std::string::npos || eq + 1 == v.size()) return false;
                          std::strtof(v.c_str() + eq + 1, &end);
                          // strtof must consume the whole value: "0.5" passes, while "0.5x" or
                          // "abc" stops early and fails.
                          return *end == '\0';
                        }))
      ->trigger_on_parse()
      ->type_name("NAME=VALUE");
  cli::addSize(*renderGroup, "--size", a.render.width, a.render.height, 1, 4096, "the renders' size (default 160x90)");
  std::vector<int> tolerance;
  renderGroup
      ->add_option("--tolerance", tolerance,
                   "a case fails with more than P pixels beyond T/255 in any channel, or any beyond M/255")
      ->delimiter(',')
      ->expected(3)
      ->allow_extra_args(false)
      ->check(cli::wholeNumber(0, 100000000))
      ->type_name("T,P,M");
  const std::vector<CLI::Option*> renderOptions = optionsFrom(app, firstRenderOption);
  // The group only places these under one heading in the help.
  for (CLI::Option* o : renderOptions) o->group("With --renders and --compare");
  // An engaged result ends the run with that status before anything below runs.
  if (std::optional<int> done = line.parse(argc, argv)) return *done;

  auto given = [&app](const char* name) { return app.count(name) > 0; };
  const bool renders = given("--renders"), compare = given("--compare");
  // Any positional given marks a frame-table run, which no mode may join.
  const bool tableOnly = given("FRAMES") || given("SIZES") || given("VARIANTS");
  bool anyMode = false;
  for (const CLI::Option* o : modeOptions) anyMode = anyMode || o->count() > 0;
  if (tableOnly && anyMode) return line.reject("FRAMES, SIZES and VARIANTS go with the frame table only");
  // Each render option counts only with --renders or --compare; given alone it is an error, not
  // ignored.
  for (const CLI::Option* o : renderOptions)
    if (o->count() > 0 && !renders && !compare) return line.reject(o->get_name() + " goes with --renders or --compare");
  if (!tolerance.empty() && tolerance.size() != 3) return line.reject("--tolerance takes T,P,M");
  // T is the per-channel threshold, P the number of pixels allowed beyond it, and M the cap no
  // pixel may pass.
  if (!tolerance.empty()) {
    a.render.tolerance = tolerance[0];
    a.render.pixels = tolerance[1];
    a.render.cap = tolerance[2];
  }
  if (a.fields.size() == 2 && !isWholeNumber(a.fields[1])) return line.reject("--fields takes FILE [FRAMES]");
  // Whenever clip is non-empty it holds four or more entries, so indexes 1 to 3 exist.
  if (!a.clip.empty() && !(isWholeNumber(a.clip[1]) && isWholeNumber(a.clip[2]) && isWholeNumber(a.clip[3])))
    return line.reject("--clip takes FILE FRAMES W H [NAME=VALUE]...");
  if (a.alternate.size() == 2 && !isWholeNumber(a.alternate[1]))
    return line.reject("--alternate takes OTHER.so [PAIRS]");
  // Two values would give W without H.
  if (a.instructionFrames.size() == 2) return line.reject("--instruction-frames takes N or N W H");
  // --debris-show: up to four numbers, then the settings.
  std::vector<int> show;
  std::vector<std::string> showSettings;
  // Numbers come first, four at most; once a setting is seen, a further number is an error: "100
  // 32 16 Debris=1" passes, while "100 Debris=1 32" and "1 2 3 4 5" fail.
  for (const std::string& v : a.debrisShow) {
    if (v.find('=') == std::string::npos && (!showSettings.empty() || show.size() == 4))
      return line.reject("--debris-show takes [FRAMES [W H [BLOCK]]] [NAME=VALUE]...");
    if (v.find('=') == std::string::npos)
      show.push_back(std::atoi(v.c_str()));
    else
      showSettings.push_back(v);
  }
  // W is read at index at and H at at + 1, each falling back to its default when absent, then both
  // must lie in [least, most]: --passes 1280 gives 1280 x 1080.
  auto sizeOf = [](const std::vector<int>& v, std::size_t at, int w, int h, int least, int most) {
    const int pw = v.size() > at ? v[at] : w, ph = v.size() > at + 1 ? v[at + 1] : h;
    return pw >= least && ph >= least && pw <= most && ph <= most ? std::optional(std::pair(pw, ph)) : std::nullopt;
  };
  // Checked even when this mode is not asked for; the defaults always pass, so only sizes that
  // were given can reject.
  const auto showSize = sizeOf(show, 1, 16, 8, 1, 4096);
  if (!showSize) return line.reject("--debris-show takes a size W H from 1 to 4096");
  const auto passesSize = sizeOf(a.passes, 0, 1920, 1080, 1, 8192);
  if (!passesSize) return line.reject("--passes takes a size W H from 1 to 8192");
  // Index 0 holds N, so W and H sit at 1 and 2.
  const auto instructionSize = sizeOf(a.instructionFrames, 1, 320, 180, 16, 4096);
  if (!instructionSize) return line.reject("--instruction-frames takes a size W H from 16 to 4096");

  // The comparisons read files only.
  if (compare) return bench::compareRenders(a.compare[0], a.compare[1], a.render);
  // Like --compare above, these need no context or plugin; each vector holds exactly two files by
  // expected(2).
  if (!a.fieldsCompare.empty()) return bench::compareFields(a.fieldsCompare[0], a.fieldsCompare[1]);
  if (!a.clipCompare.empty()) return bench::compareClips(a.clipCompare[0], a.clipCompare[1]);

  // The long debris show and the two-build comparison run without the pass timing's queries and lines.
  const bool debrisShow = given("--debris-show");
  // --debris-show is tested by its count because it may come with no values. Every other mode, the
  // frame table included, gets the pass timing; the variable must be set before
  // PluginLibrary::load below.
  if (!debrisShow && a.alternate.empty()) setenv("FX_PASS_TIMES", "", 1);  // read once when the plugin loads
  setenv("FX_DEMO_CLOCK", "", 1);
  hideCompileThreadIfAsked();
  std::string error;
  auto context = host::GLContext::create(4, 1, &error);
  if (!context) return bench::fail("%s", error.c_str());
  std::string path = ORV_DEFAULT_PLUGIN;
  // ORV_PLUGIN, when set, replaces the build-time default.
  if (const char* env = std::getenv("ORV_PLUGIN")) path = env;
  auto lib = host::PluginLibrary::load(path, &error);
  if (!lib || !lib->initialise()) return bench::fail("cannot load %s: %s", path.c_str(), error.c_str());
  // The modes exclude one another, so at most one of these branches matches; with none, the chain
  // ends in the frame table.
  if (renders) return bench::dumpRenders(*lib, a.renders, a.render);
  if (!a.fields.empty())
    return bench::dumpFields(*lib, a.fields[0], a.fields.size() > 1 ? std::atoi(a.fields[1].c_str()) : 150);
  if (!a.clip.empty())
    return bench::dumpClip(*lib, a.clip[0], std::atoi(a.clip[1].c_str()), std::atoi(a.clip[2].c_str()),
                           std::atoi(a.clip[3].c_str()), std::vector<std::string>(a.clip.begin() + 4, a.clip.end()));
  if (a.changes) return bench::runChanges(*lib);
  if (!a.alternate.empty()) {
    const std::string& otherPath = a.alternate[0];
    auto other = host::PluginLibrary::load(otherPath, &error);
    if (!other || !other->initialise()) return bench::fail("cannot load %s: %s", otherPath.c_str(), error.c_str());
    // A PAIRS below 3 is raised to 3, so "--alternate b.so 1" plays 3 pairs; without PAIRS it
    // plays 30.
    const int pairs = a.alternate.size() > 1 ? std::max(3, std::atoi(a.alternate[1].c_str())) : 30;
    std::printf("A = %s\nB = %s\n", path.c_str(), otherPath.c_str());
    // Both sizes in turn; the first failing size ends the run with 1.
    for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{1920, 1080}})
      if (bench::runAlternating(*lib, *other, w, h, pairs) != 0) return 1;
    return 0;
  }
  // Defaults are 22560 frames of 16 x 8 in blocks of 1000; FRAMES and BLOCK below 1 become 1, so
  // "--debris-show 0" plays one frame.
  if (debrisShow)
    return bench::runDebrisShow(*lib, show.size() > 0 ? std::max(1, show[0]) : 22560, showSize->first, showSize->second,
                                show.size() > 3 ? std::max(1, show[3]) : 1000, showSettings);
  // FRAMES goes through wholeReports, so 45 gives 30 and 100 gives 90; without it, 60.
  if (given("--passes"))
    return bench::runPassTable(*lib, passesSize->first, passesSize->second,
                               a.passes.size() > 2 ? wholeReports(a.passes[2]) : 60);
  if (!a.instructionFrames.empty())
    return bench::runInstructionFrames(*lib, a.instructionFrames[0], instructionSize->first, instructionSize->second);
  if (a.traceAllocations) return bench::traceSteadyAllocations(*lib);
  // The default run: 75 frames becomes 60, and a count under 30 becomes 30.
  return bench::runFrameTable(*lib, wholeReports(a.frames), a.sizes, a.variants);
}
