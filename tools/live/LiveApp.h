// orv_live's window: the plugin slot, the input, the clock, the view and the
// interface panels. LiveApp.cpp runs it; LivePanels.cpp draws the interface.
#pragma once
#include <GL/glew.h>
// GLEW first: GLFW must not pull in the system GL header.
#include <GLFW/glfw3.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/HostStateCases.h"
#include "tools/Media.h"
#include "tools/live/Frames.h"
#include "tools/live/LayoutNotes.h"
#include "tools/live/LiveInput.h"
#include "tools/live/LiveOptions.h"
#include "tools/live/PluginSlot.h"

namespace live {

// A line on standard output, flushed: tests and people read it as it comes.
void say(const std::string& text);
// A value as the log and the orv_render command show it.
std::string formatValue(float v);
// The GL errors the debug output reported last, newest at the back.
const std::deque<std::string>& glErrorReports();

class LiveApp {
 public:
  explicit LiveApp(Options o) : opt(std::move(o)), layout(opt.layout) {}
  int run();

 private:
  bool setUpWindow();
  void loadPlugin(bool reload);
  void openInput();
  void frame(double dt);
  void renderPlugin();
  void drawUi();
  void drawView(float x0, float y0, float x1, float y1);
  void panelPlugin();
  void panelParameters();
  void panelInput();
  void panelClock();
  void panelView();
  void panelReadouts();
  void panelKeep();
  void setFullscreen(int monitor);
  void resizeFrames(int w, int h);
  std::string presetText() const;
  bool loadPreset(const std::string& path, std::string& message);
  bool applySetting(const std::string& text, std::string& message);
  std::string orvRenderCommand();
  void snapshot();
  void toggleRecording();
  std::string outPath(const std::string& stem, const std::string& ext);

  Options opt;
  LayoutNotes layout;
  GLFWwindow* window = nullptr;
  live::PluginSlot slot;
  live::LiveInput input;
  Frames frames;
  std::vector<std::uint8_t> inputBytes;
  std::string pluginPath, inputError, status;
  // Clock and beat.
  double hostTime = 0.0, bpm = 0.0;
  bool clockRunning = true, inputPaused = false, inputStep = false, loop = true, msClock = false;
  int beatsPerBar = 4;
  std::vector<double> taps;
  // View.
  int view = 0;  // 0 output, 1 input, 2 split
  float split = 0.5f;
  bool draggingSplit = false, checker = false, oneToOne = false, uiHidden = false;
  int fullscreenMonitor = -1;
  int windowedX = 0, windowedY = 0, windowedW = 0, windowedH = 0;
  // Readouts.
  std::vector<float> frameTimes = std::vector<float>(120, 0.0f);
  int frameTimeAt = 0;
  double pluginMs = 0.0, windowMs = 0.0;
  std::vector<std::string> logLines;
  bool checkState = true;
  std::string stateDiff;
  long stateChecks = 0, stateFailures = 0;
  int hostCase = 0;
  std::unique_ptr<host::HostStateSetter> bent;
  bool frameRefused = false;
  // Keep.
  std::unique_ptr<media::Sink> recorder;
  std::string recordPath;
  int snapshots = 0;
  char presetPath[512] = "preset.txt";
  char inputPath[512] = "";
  std::string presetMessage, lastCommand;
  std::vector<std::pair<unsigned, int>> eventsToRelease;
  long frameNumber = 0;
  // From a (re)load to the first frame drawn with it: what a rebuild costs the viewer.
  std::chrono::steady_clock::time_point reloadStart{};
  bool timingFirstFrame = false;
  double firstFrameMs = 0.0;
};

}  // namespace live
