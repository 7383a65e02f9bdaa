// orv_live's command line: what the window starts with.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace live {

struct Options {
  std::string plugin, input, device, deviceUrl, preset, hostState, layout, outDir = ".";
  std::vector<std::string> params;
  int width = 0, height = 0, windowW = 1280, windowH = 720, fullscreen = -1, bench = 0, beatsPerBar = 4;
  double time = 0.0, bpm = 0.0, maxFps = 60.0;
  bool paused = false, ms = false, wallClock = false, oneToOne = false, checker = false;
  std::string view = "output";
};

// Fills `o`; std::nullopt to run on, else the code to exit with.
std::optional<int> parseArguments(int argc, char** argv, Options& o);

}  // namespace live
