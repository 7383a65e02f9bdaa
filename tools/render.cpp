// orv_render: runs stills, image sequences and videos through the plugin
// with our headless host, the way a VJ host would: one instance at the output
// size, the host time following the clip (FF_SET_TIME every frame), beat
// info from a tempo, parameters set by name and ramped over the clip.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/CrashGuard.h"
#include "host/HeadlessHost.h"
#include "host/HostStateCases.h"
#include "tools/Check.h"
#include "tools/CommandLine.h"
#include "tools/ExitCodes.h"
#include "tools/Media.h"
#include "tools/ParamSettings.h"
#include "tools/Progress.h"
#include "tools/Resample.h"

#ifndef ORV_DEFAULT_PLUGIN
#define ORV_DEFAULT_PLUGIN ""
#endif

using namespace render;

namespace {

// Set only by the signal handler and read once per frame by the render loop, so an interrupt takes
// effect between frames and never in the middle of a GL call.
std::atomic<bool> g_interrupted{false};

// Declared extern "C" because it is handed to std::signal as a C signal handler; it only stores to
// the atomic flag.
extern "C" void onSignal(int) { g_interrupted = true; }

void fail(const std::string& message) { std::fprintf(stderr, "orv_render: %s\n", message.c_str()); }

struct Options {
  std::string input, output, plugin, hostState;
  std::vector<std::string> params;
  bool listParams = false, check = false, quiet = false, wallClock = false;
  bool msClock = false, thumbnail = false;
  double fps = 0.0;
  int frames = -1;
  int width = -1, height = -1;
  double scale = 0.0;
  double startTime = 0.0;
  double bpm = 0.0;
  int beatsPerBar = 4;
  media::SinkOptions sink;
};

// WxH, or W alone for W x 0: sides up to 16384, a 0 side keeps the aspect (not both).
bool parseOutputSize(const std::string& v, int& width, int& height) {
  // With no 'x' or 'X', substr(0, npos) takes the whole text as the width and the height text
  // becomes "0", so "1280" means 1280x0.
  const std::size_t x = v.find_first_of("xX");
  int w = 0, h = 0, used = 0;
  const std::string wText = v.substr(0, x), hText = x == std::string::npos ? "0" : v.substr(x + 1);
  auto side = [&used](const std::string& t, int& n) {
    // %n records how many characters %d consumed, and comparing that with the text's length
    // rejects trailing characters. For example "640" passes, while "640px" fails, and an empty
    // side such as the one in "640x" fails too, because sscanf does not return 1.
    return std::sscanf(t.c_str(), "%d%n", &n, &used) == 1 && std::size_t(used) == t.size() && n >= 0 && n <= 16384;
  };
  // "1920x0" gives w=1920 and h=0 and is accepted, while "0x0" is refused because no side would be
  // left to carry the aspect.
  if (!side(wText, w) || !side(hText, h) || (w == 0 && h == 0)) return false;
  width = w;
  height = h;
  return true;
}

// The usage exit code is the one the command-line parser already returns for bad arguments, so
// both paths report the same exit code.
static_assert(kExitUsage == cli::kExitBadCommandLine, "one exit code for a bad command line");

// Fills `o`; std::nullopt to run on, else the code to exit with.
std::optional<int> parseArguments(int argc, char** argv, Options& o) {
  cli::CommandLine line("orv_render", R"(Runs a picture, an image sequence or a video through the Orv Brindlecast
plugin. INPUT and OUTPUT are each a still (.png, .jpg, .jpeg), a numbered
sequence (shot_%04d.png or shot_####.png) or a video file (.mp4, .mov, .mkv,
.webm, ... anything FFmpeg reads). PNG, PNG sequences and .mov (qtrle),
.mkv (ffv1) and .webm (vp9) videos keep the alpha channel; MP4 and JPEG get
the picture over black. A still OUTPUT gets the last frame rendered.)",
                        {"orv_render [options] INPUT OUTPUT", "orv_render --list-params [--plugin PATH]",
                         "orv_render --check [PLUGIN] [--size WxH]"});
  CLI::App& app = line.app();
  std::vector<std::string> files;
  // An empty type name keeps the positional FILES from showing a type in the help text.
  app.add_option("FILES", files, "INPUT and OUTPUT; with --check, the PLUGIN library")->type_name("");
  // -p and --render-scale in the order given: the last setting of a parameter wins.
  auto param = [&o](const std::string& v) { o.params.push_back(v); };
  // trigger_on_parse makes CLI11 call the function once per occurrence as it parses, so -p and
  // --render-scale entries land in o.params interleaved in command-line order.
  app.add_option_function<std::string>("-p,--param", param, R"(set a parameter (repeatable; the last setting wins):
  Size=0.08            a number in the parameter's range
  "Style=Lens Dots"    an option by its label
  Drift=0..1           a ramp from the first frame to the last
  Refract=0@0,2@1.5s,1@100%
                       keyframes at seconds, frames (12f) or a
                       share of the clip (%); options hold
                       until the next key)")
      ->type_name("NAME=VALUE")
      ->trigger_on_parse();
  app.add_flag("--list-params", o.listParams, "print the plugin's parameters and exit");
  app.add_flag("--check", o.check, R"(load a plugin library (default: ours) as a host would,
render a few frames (640x360 unless --size says) and
report what a host sees; exit 0 only if all is well)");
  app.add_option("--plugin", o.plugin, "the plugin library (default: $ORV_PLUGIN, else the build's)")
      ->type_name("PATH");
  app.add_option("--fps", o.fps,
                 "frame rate of stills and sequences, or to override a\nvideo's (default: the video's, else 30)")
      ->check(cli::number(0.01, 1000.0))
      ->type_name("N");
  cli::addNumber(app, "--frames", o.frames, 1, 10000000, "N", R"(render at most N frames; a still input is rendered N
times (default 1), so the temporal features can settle)");
  // The callback ignores parseOutputSize's result because the check rule below has already run the
  // same parse on this text and refused it if it failed.
  app.add_option_function<std::string>(
         "--size", [&o](const std::string& v) { parseOutputSize(v, o.width, o.height); },
         "output size; a 0 side (or WxH given as W) keeps the aspect")
      ->check(cli::rule("WIDTHxHEIGHT (up to 16384; one side may be 0)",
                        [](const std::string& v) {
                          // The rule parses into locals, so checking the text never touches
                          // Options.
                          int w = 0, h = 0;
                          return parseOutputSize(v, w, h);
                        }))
      ->type_name("WxH");
  cli::addNumber(app, "--scale", o.scale, 0.001, 64.0, "F", "output size = input size x F");
  app.add_option_function<std::string>(
         "--render-scale", [&o](const std::string& v) { o.params.push_back("Render_Scale=" + v); },
         "shorthand for --param Render_Scale=L (Auto, Full, 75%, 50%)")
      ->type_name("L")
      ->trigger_on_parse();
  cli::addNumber(app, "--time", o.startTime, -1e9, 1e9, "T", "host time of the first frame in seconds (default 0)");
  app.add_flag("--ms-clock", o.msClock, "send the host time in milliseconds, as some hosts do");
  app.add_flag("--thumbnail", o.thumbnail, "draw one 160-wide thumbnail before the first set-time");
  cli::addNumber(app, "--bpm", o.bpm, 1.0, 1000.0, "B",
                 "send beat info at B beats per minute; the bar phase\nfollows the host time");
  cli::addNumber(app, "--beats-per-bar", o.beatsPerBar, 1, 64, "N", "beats in a bar for the bar phase (default 4)");
  app.add_flag("--wall-clock", o.wallClock, R"(leave the plugin on its own wall clock (by default the
renderer sets FX_DEMO_CLOCK so that the effect's time is
the clip's time and renders repeat exactly))");
  app.add_option("--codec", o.sink.codec, R"(video encoder (default: .mp4 libx264, .mov qtrle,
.mkv/.avi ffv1, .webm libvpx-vp9; png for PNG-in-MOV))")
      ->type_name("NAME");
  cli::addNumber(app, "--crf", o.sink.crf, 0, 63, "N", "quality of x264/vpx video, lower is better (default 18)");
  cli::addNumber(app, "--jpeg-quality", o.sink.jpegQuality, 1, 100, "N", "1 to 100 (default 92)");
  cli::addNumber(app, "--start-number", o.sink.startNumber, 0L, 999999999L, "N",
                 "number of the first frame of an output sequence (default 0)");
  app.add_option("--host-state", o.hostState, R"(draw every frame with one piece of the host's GL state
bent, as sloppy hosts leave it (a wrong NAME lists them))")
      ->check(cli::rule("one of: " + host::hostStateCaseNames(),
                        [](const std::string& v) { return host::findHostStateCase(v) != nullptr; }))
      ->type_name("NAME");
  // The cast comes before the shift because 65536 << 20 is 2^36, which does not fit in an int. The
  // default of 64 gives 64 << 20 = 67,108,864 pixels, which is 8192x8192.
  app.add_option_function<long>(
         "--max-input-megapixels", [](long n) { imageio::setMaxInputPixels((long long)n << 20); },
         "refuse inputs whose header declares more than\nN x 2^20 pixels (default 64, i.e. 8192x8192)")
      ->check(cli::wholeNumber(1, 65536))
      ->type_name("N");
  app.add_flag("-q,--quiet", o.quiet, "no progress bar (it shows only on a terminal anyway)");
  app.footer(R"(Exit codes: 0 done, 1 render failed, 2 bad command line, 3 unknown parameter
or label or value out of range, 4 input missing or unreadable, 5 plugin or GL
context unavailable, 6 output cannot be written, 130 interrupted. A failed or
interrupted render leaves no output behind.)");
  // A value here means help was printed or the parse failed, and it is the exit code; nullopt
  // means go on to the checks that CLI11 cannot express.
  if (std::optional<int> done = line.parse(argc, argv)) return done;

  // --list-params takes no INPUT or OUTPUT, so any FILES are ignored.
  if (o.listParams) return std::nullopt;
  if (o.check) {
    // With --check, FILES holds at most the plugin library, and it overrides --plugin.
    if (files.size() > 1) return line.reject("--check takes one plugin library at most");
    if (!files.empty()) o.plugin = files[0];
    return std::nullopt;
  }
  // When more than two names are given, files[2] exists and is the first extra name.
  if (files.size() != 2)
    return line.reject(files.size() < 2 ? "give an INPUT and an OUTPUT" : "too many file names: " + files[2]);
  // o.width starts at -1 and becomes at least 0 once --size is parsed, so width >= 0 means --size
  // was given.
  if (o.scale > 0.0 && o.width >= 0) return line.reject("give --size or --scale, not both");
  o.input = files[0];
  o.output = files[1];
  return std::nullopt;
}

// The order is --plugin, then a non-empty ORV_PLUGIN, then the build's default; the default may be
// empty, and run reports that case.
std::string pluginPath(const Options& o) {
  if (!o.plugin.empty()) return o.plugin;
  if (const char* env = std::getenv("ORV_PLUGIN"); env && *env) return env;
  return ORV_DEFAULT_PLUGIN;
}

// %g drops trailing zeros, so 1.0 prints as "1" and 0.08 as "0.08".
std::string formatValue(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", double(v));
  return text;
}

void listParameters(const host::PluginLibrary& lib, const std::vector<host::ParamInfo>& params) {
  if (const PluginInfoStruct* info = lib.info()) {
    // strnlen is bounded by the field because the name fills a fixed array that need not end in a
    // NUL; the ID is taken as every byte of its field.
    const std::string name(info->PluginName, strnlen(info->PluginName, sizeof info->PluginName));
    const std::string id(info->PluginUniqueID, sizeof info->PluginUniqueID);
    std::printf("%s (%s): %zu parameters\n\n", name.c_str(), id.c_str(), params.size());
  }
  // The widths start at the lengths of the headers "name" and "display name", so the columns never
  // come out narrower than their headings.
  std::size_t nameW = 4, shownW = 12;
  for (const auto& p : params) {
    nameW = std::max(nameW, p.name.size());
    shownW = std::max(shownW, shownName(p).size());
  }
  std::printf("%3s  %-*s  %-*s  %-7s %-15s %s\n", "#", int(nameW), "name", int(shownW), "display name", "kind",
              "range", "default");
  // The pointer points into params, which does not change during the loop. A first group with an
  // empty name prints no heading, and a later switch to no group prints "(no group)".
  const std::string* group = nullptr;
  for (const auto& p : params) {
    // A host panel shows consecutive parameters of one group in one section.
    if (!group || p.group != *group) {
      if (!p.group.empty()) std::printf("%3s  [%s]\n", "", p.group.c_str());
      else if (group) std::printf("%3s  (no group)\n", "");
      group = &p.group;
    }
    const std::string range = formatValue(p.min) + " to " + formatValue(p.max);
    std::string def = formatValue(p.defaultValue);
    // For an option, the default is shown as its label in quotes followed by the number, when one
    // of the option values equals the default.
    if (p.type == FF_TYPE_OPTION)
      for (std::size_t i = 0; i < p.optionValues.size(); ++i)
        if (p.optionValues[i] == p.defaultValue) {
          std::string quoted = "\"";
          quoted.append(p.optionLabels[i]).append("\" (").append(def).append(")");
          def = std::move(quoted);
        }
    std::printf("%3u  %-*s  %-*s  %-7s %-15s %s\n", p.index, int(nameW), p.name.c_str(), int(shownW),
                shownName(p).c_str(), kindName(p.type), range.c_str(), def.c_str());
    if (p.type == FF_TYPE_OPTION) {
      std::string labels;
      for (std::size_t i = 0; i < p.optionLabels.size(); ++i)
        labels += (i ? ", " : "") + ("\"" + p.optionLabels[i] + "\"") + "=" + formatValue(p.optionValues[i]);
      std::printf("%3s  %-*s  options: %s\n", "", int(nameW), "", labels.c_str());
    }
  }
}

// Replaces the input texture's picture (the texture belongs to us, the host).
void uploadInput(const host::InputTexture& texture, const std::vector<float>& rgba) {
  // 4 is GL's initial unpack alignment; the queried values are put back afterwards so the plugin
  // finds the binding and unpacking state as they were.
  GLint prevTexture = 0, prevAlign = 4;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &prevTexture);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &prevAlign);
  glBindTexture(GL_TEXTURE_2D, texture.handle);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // rgba must hold width x height x 4 floats; run resizes every frame to the output size before
  // uploading, and the texture was made at that size.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, texture.width, texture.height, GL_RGBA, GL_FLOAT, rgba.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, prevAlign);
  glBindTexture(GL_TEXTURE_2D, GLuint(prevTexture));
}

// Output size from the input's and the options: --size (a 0 side keeps the aspect), --scale, or the input's.
void outputSize(const Options& o, int inW, int inH, int& w, int& h) {
  // For a 1920x1080 input, --size 1280x0 gives h = round(1280*1080/1920) = 720, and --scale 0.5
  // gives 960x540. The max(1, ...) calls stop a tiny result from rounding to 0.
  w = inW;
  h = inH;
  if (o.width >= 0) {
    w = o.width;
    h = o.height;
    if (h <= 0) h = std::max(1, int(std::lround(double(w) * inH / inW)));
    if (w <= 0) w = std::max(1, int(std::lround(double(h) * inW / inH)));
  } else if (o.scale > 0.0) {
    w = std::max(1, int(std::lround(inW * o.scale)));
    h = std::max(1, int(std::lround(inH * o.scale)));
  }
}

// Everything GL-side of one render, released in the right order with the context current.
struct Session {
  std::unique_ptr<host::GLContext> context;
  std::unique_ptr<host::PluginLibrary> library;
  std::unique_ptr<host::PluginInstance> instance;
  std::unique_ptr<host::RenderTarget> target, thumbnail;
  host::InputTexture input;
  bool initialised = false;
  // The instance and its textures go before the library is deinitialised, and the context goes
  // last so the GL deletions run while it still exists. initialised keeps deinitialise from
  // following an initialise that failed.
  ~Session() {
    instance.reset();
    target.reset();
    thumbnail.reset();
    if (input.handle) host::deleteInputTexture(input);
    if (library && initialised) library->deinitialise();
    library.reset();
    context.reset();
  }
};

// Returns the process exit code, and every early return leaves the clean-up to the destructors.
int run(const Options& o) {
  // An interrupt is only noted: the render loop stops at the next frame and
  // the sink removes its temporary output, so nothing half-written is left.
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);

  // The input first: a typo in a file name should not wait for GL.
  std::unique_ptr<media::Source> source;
  std::string error;
  if (!o.listParams) {
    // The output name is checked before anything is opened, so an unusable OUTPUT is reported as a
    // command-line error.
    if (std::string problem = media::checkOutputName(o.output); !problem.empty()) {
      fail(problem);
      return kExitUsage;
    }
    source = media::openSource(o.input, error);
    if (!source) {
      fail(error);
      return kExitInput;
    }
  }

  // The plugin's time is the clip's time unless asked otherwise; the plugin reads this once, at its first frame.
  if (!o.wallClock) setenv("FX_DEMO_CLOCK", "1", 1);

  Session s;
  // An OpenGL 4.1 context is requested, and the failure message names that version.
  s.context = host::GLContext::create(4, 1, &error);
  if (!s.context) {
    fail("no OpenGL 4.1 context: " + error);
    return kExitPlugin;
  }
  const std::string path = pluginPath(o);
  if (path.empty()) {
    fail("no plugin library: give --plugin PATH or set ORV_PLUGIN");
    return kExitPlugin;
  }
  s.library = host::PluginLibrary::load(path, &error);
  if (!s.library) {
    fail("cannot load the plugin library " + path + ": " + error);
    return kExitPlugin;
  }
  if (!s.library->initialise()) {
    fail("the plugin library " + path +
         (s.library->crashed() ? " " + s.library->crashText() : " refused to initialise"));
    return kExitPlugin;
  }
  s.initialised = true;
  // This list is replaced below by the one read for the created instance, and settings are matched
  // against that second list.
  std::vector<host::ParamInfo> params = s.library->parameters();

  // 64x64 is used only when there is no source, that is for --list-params.
  int width = 64, height = 64;
  if (source) outputSize(o, source->width(), source->height(), width, height);
  s.instance = host::PluginInstance::create(*s.library, width, height, &error);
  if (!s.instance) {
    fail("cannot create a plugin instance (" + std::to_string(width) + "x" + std::to_string(height) + ") from " + path +
         ": " + (s.library->crashed() ? s.library->crashText() : error));
    return kExitPlugin;
  }
  params = s.library->parameters(s.instance->id());
  if (o.listParams) {
    listParameters(*s.library, params);
    return kExitOk;
  }

  // Later settings of the same parameter replace earlier ones.
  std::vector<ParamSetting> settings;
  for (const std::string& text : o.params) {
    ParamSetting setting;
    std::string message;
    if (parseSetting(text, params, setting, message) != ParamError::None) {
      fail(message);
      return kExitParameter;
    }
    // Removing any earlier setting for the same index leaves one setting per parameter, in the
    // order of each one's last appearance.
    std::erase_if(settings, [&](const ParamSetting& x) { return x.index == setting.index; });
    settings.push_back(setting);
  }

  // source is non-null here because --list-params has already returned. The frame rate comes from
  // --fps, else the source's rate if positive, else 30.
  const double fps = o.fps > 0.0 ? o.fps : source->fps() > 0.0 ? source->fps() : 30.0;
  int frameCount = source->frameCount();
  // A video of 300 frames with --frames 100 gives 100. When the source reports no count (0 or
  // less), --frames is used; without --frames, the source's count stays as it is for the progress
  // bar and the ramps.
  if (source->kind() == media::Kind::Still) frameCount = o.frames > 0 ? o.frames : 1;
  else if (o.frames > 0) frameCount = std::min(frameCount > 0 ? frameCount : o.frames, o.frames);

  media::SinkOptions sinkOptions = o.sink;
  sinkOptions.fps = fps;
  media::OpenFailure why = media::OpenFailure::None;
  std::unique_ptr<media::Sink> sink = media::openSink(o.output, width, height, sinkOptions, error, &why);
  if (!sink) {
    fail(error);
    // A Settings failure, such as an unusable encoder choice, counts as a bad command line; any
    // other failure means the output cannot be written.
    return why == media::OpenFailure::Settings ? kExitUsage : kExitOutput;
  }

  s.target = host::RenderTarget::create(width, height, GL_RGBA8);
  // The input texture has the output size because each frame is resized to that size before
  // upload.
  s.input = host::makeInputTexture(width, height, {}, 0, 0, GL_RGBA8);
  if (!s.target || !s.input.handle) {
    fail("cannot create the host's textures");
    return kExitRenderFailed;
  }

  std::optional<host::HostStateSetter> bent;
  // The option's check rule has already ensured that this lookup finds a case, so dereferencing it
  // here is covered.
  if (!o.hostState.empty()) bent.emplace(*host::findHostStateCase(o.hostState));
  if (bent && !bent->available()) {
    fail("this GL context cannot set --host-state " + o.hostState);
    return kExitPlugin;
  }

  Progress progress(frameCount, !o.quiet && isatty(STDERR_FILENO));
  // still holds the single decoded picture and is copied into frame every iteration, because
  // frame.rgba is overwritten by the readback after processing.
  media::Frame frame, still;
  int done = 0;
  for (;; ++done) {
    if (g_interrupted) {
      progress.clear();
      sink->abort();
      fail("interrupted; nothing written");
      return kExitInterrupted;
    }
    // This caps every kind of input, including a video whose length is unknown.
    if (o.frames > 0 && done >= o.frames) break;
    if (source->kind() == media::Kind::Still) {
      if (done >= frameCount) break;
      if (done == 0 && !source->read(still, error)) {
        progress.clear();
        fail(error);
        return kExitInput;
      }
      frame = still;
    } else if (!source->read(frame, error)) {
      // A failed read with no error text means the input has ended, not that it went wrong.
      if (error.empty()) break;
      progress.clear();
      fail(error);
      return kExitInput;
    }
    if (frame.width != width || frame.height != height) frame = imageio::resize(frame, width, height);
    uploadInput(s.input, frame.rgba);

    for (const ParamSetting& setting : settings)
      s.instance->setParam(setting.index, valueAt(setting, done, frameCount, fps));
    // The height uses integer arithmetic: a 1920x1080 output gives 160*1080/1920 = 90.
    if (done == 0 && o.thumbnail) s.thumbnail = host::RenderTarget::create(160, std::max(1, 160 * height / width));
    // The thumbnail comes only at the first frame, after the parameters are set and before the
    // first setTime.
    if (done == 0 && o.thumbnail && (!s.thumbnail || s.instance->processThumbnail(&s.input, *s.thumbnail) != FF_SUCCESS)) {
      progress.clear();
      fail("the plugin refused the thumbnail; nothing written");
      return kExitRenderFailed;
    }
    // With --time 0 at 30 fps, frame 45 gets a host time of 1.5 s.
    const double time = o.startTime + done / fps;
    s.instance->sendMilliseconds(o.msClock);
    s.instance->setTime(time);
    if (o.bpm > 0.0) {
      // At 120 bpm and 4 beats per bar, 1.5 s gives 0.75 bars (phase 0.75) and 3 s gives 1.5 bars
      // (phase 0.5). floor keeps the phase in [0, 1) even for negative times.
      const double bars = time * o.bpm / 60.0 / o.beatsPerBar;
      s.instance->setBeat(float(o.bpm), float(bars - std::floor(bars)));
    }
    const host::HostFrame hostFrame{s.target->framebuffer(), s.input.handle, width, height};
    // The bent state is applied only around process and reverted straight after it, whatever
    // process returns.
    if (bent) bent->apply(hostFrame);
    const FFResult processed = s.instance->process(&s.input, *s.target);
    if (bent) bent->revert(hostFrame);
    if (processed != FF_SUCCESS) {
      progress.clear();
      fail(s.library->crashed()
               ? "the plugin " + s.library->crashText() + " at frame " + std::to_string(done) + "; nothing written"
               : "the plugin refused frame " + std::to_string(done) + "; nothing written");
      return kExitRenderFailed;
    }
    // frame is reused as the output picture; its size is set explicitly because the texture read
    // back always has the output size.
    frame.width = width;
    frame.height = height;
    frame.rgba = s.target->readFloats();
    if (!sink->write(frame, error)) {
      progress.clear();
      fail(error);
      return kExitOutput;
    }
    progress.update(done + 1);
  }
  // Reaching here with no frames means the first read already found the input at its end.
  if (done == 0) {
    progress.clear();
    fail("no frames in " + source->describe());
    return kExitInput;
  }
  // Only a commit after every frame has been written makes the output final.
  if (!sink->commit(error)) {
    progress.clear();
    fail(error);
    return kExitOutput;
  }
  progress.finish("wrote " + sink->describe() + ", " + std::to_string(width) + "x" + std::to_string(height) + ", " +
                  std::to_string(done) + (done == 1 ? " frame" : " frames"));
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (std::optional<int> done = parseArguments(argc, argv, options)) return *done;
  // The guard is enabled after parsing and before any plugin library is loaded.
  host::enableCrashGuard();  // a plugin that crashes gets a message, not a core dump
  int code = kExitOk;
  if (options.check) {
    // The default is 640x360. --size 1280 (that is, 1280x0) gives a height of 1280*9/16 = 720, and
    // --size 0x720 gives a width of 720*16/9 = 1280.
    int w = options.width > 0 ? options.width : 640, h = options.height > 0 ? options.height : 360;
    if (options.width > 0 && options.height <= 0) h = std::max(1, w * 9 / 16);
    if (options.width == 0) w = std::max(1, h * 16 / 9);
    code = checkPlugin(pluginPath(options), w, h);
  } else {
    code = run(options);
  }
  // A crashed plugin stays mapped; its destructors must not run at exit.
  if (host::PluginLibrary::crashes() > 0) {
    // std::_Exit flushes no stdio buffers and runs neither atexit handlers nor static destructors,
    // so pending output is flushed first.
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}
