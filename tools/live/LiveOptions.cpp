// orv_live's options, declared once: the help is made from them.
#include "tools/live/LiveOptions.h"

#include "host/HostStateCases.h"
#include "tools/CommandLine.h"

namespace live {

std::optional<int> parseArguments(int argc, char** argv, Options& o) {
  cli::CommandLine line("orv_live", R"(A window onto an FFGL 2 effect plugin: widgets from its parameters, a live
input, a clock and beat, and reload on rebuild.)",
                        {"orv_live [options]"});
  CLI::App& app = line.app();
  app.add_option("--plugin", o.plugin, "the plugin library (default: $ORV_PLUGIN, else the build's)")
      ->type_name("PATH");
  app.add_option("--input", o.input, R"(a still, a sequence (shot_%04d.png) or a video, looping
(default: the demo's sample clip, made on the fly))")
      ->type_name("FILE");
  app.add_option_function<std::string>(
         "--device",
         [&o](const std::string& v) {
           o.device = v.substr(0, v.find(':'));
           o.deviceUrl = v.substr(v.find(':') + 1);
         },
         R"(a live input through FFmpeg: v4l2:/dev/video0, or
lavfi:testsrc=size=320x180:rate=30 as a stand-in)")
      ->check(cli::rule("FORMAT:URL", [](const std::string& v) { return v.find(':') != std::string::npos; }))
      ->type_name("FMT:URL");
  cli::addSize(app, "--size", o.width, o.height, 1, 8192, "input and output size (default: the file's, else 640x360)");
  app.add_option("-p,--param", o.params, "a parameter, as orv_render takes it (repeatable)")
      ->type_name("NAME=VALUE")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false);
  app.add_option("--preset", o.preset, "NAME=VALUE lines to start from")->type_name("FILE");
  cli::addNumber(app, "--time", o.time, -1e9, 1e9, "T", "host time to start at, seconds (default 0)");
  app.add_flag("--paused", o.paused, "start with the clock and the input paused");
  app.add_flag("--ms-clock", o.ms, "send the host time in milliseconds");
  cli::addNumber(app, "--bpm", o.bpm, 0.0, 1000.0, "B", "send beat info (FF_SET_BEATINFO) at B beats per minute");
  cli::addNumber(app, "--beats-per-bar", o.beatsPerBar, 1, 1000000, "N", "(default 4)");
  app.add_flag("--wall-clock", o.wallClock, R"(leave the plugin on its own clock (default: FX_DEMO_CLOCK,
the effect follows the host time, as with orv_render))");
  app.add_option("--view", o.view, "output, input or split (default output)")
      ->check(cli::oneOf({"output", "input", "split"}))
      ->type_name("V");
  app.add_flag("--one-to-one", o.oneToOne, "show the picture pixel for pixel (default: fit the window)");
  app.add_flag("--checker", o.checker, "show alpha over a checkerboard (default: over black)");
  cli::addNumber(app, "--fullscreen", o.fullscreen, 0, 1000000, "N",
                 "full screen on monitor N (0 = first), interface hidden");
  app.add_option("--host-state", o.hostState, "start with one piece of host GL state bent (see host/)")
      ->check(cli::rule("one of: " + host::hostStateCaseNames(),
                        [](const std::string& v) { return host::findHostStateCase(v) != nullptr; }))
      ->type_name("NAME");
  cli::addSize(app, "--window", o.windowW, o.windowH, 1, 8192, "window size (default 1280x720)");
  app.add_option("--out-dir", o.outDir, "where snapshots, recordings and presets go (default .)")->type_name("DIR");
  app.add_option("--layout", o.layout, "write where the window's widgets are (for scripted tests)")->type_name("FILE");
  cli::addNumber(app, "--bench", o.bench, 1, 1000000, "N", R"(draw N frames at full speed, print the plugin's and the
window's own time per frame, and exit)");
  cli::addNumber(app, "--max-fps", o.maxFps, 0.0, 1000.0, "F", "frame limit (default 60; 0 = none)");
  app.footer(R"(Keys: Tab hides the interface, F11 full screen, Esc leaves it, S snapshot,
Space pauses the clock.)");
  return line.parse(argc, argv);
}

}  // namespace live
