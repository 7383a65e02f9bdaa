// orv_live: a window onto any FFGL 2 effect. Built on the headless host's
// pieces (host/), it speaks to the plugin only through plugMain: widgets come
// from the parameters the plugin declares, the picture from FF_PROCESS_OPENGL
// into the host's own framebuffer, which the window then shows. The plugin
// file is watched and reloaded when it changes, keeping values, clock and input.
#include <GL/glew.h>
// GLEW first: GLFW must not pull in the system GL header.
#include <GLFW/glfw3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backends/imgui_impl_glfw.h"
#include "backends/imgui_impl_opengl3.h"
#include "host/CrashGuard.h"
#include "host/GLErrors.h"
#include "host/HeadlessHost.h"
#include "host/HostGLState.h"
#include "host/HostStateCases.h"
#include "imgui.h"
#include "tools/CommandLine.h"
#include "tools/ImageIO.h"
#include "tools/Media.h"
#include "tools/ParamSettings.h"
#include "tools/PresetText.h"
#include "tools/live/LiveInput.h"
#include "tools/live/PluginSlot.h"

extern "C" {
#include <libavdevice/avdevice.h>
}

#ifndef ORV_DEFAULT_PLUGIN
// With no build default, no --plugin and no ORV_PLUGIN, the path is empty and the first load
// reports "no plugin library at ".
#define ORV_DEFAULT_PLUGIN ""
#endif

namespace {

// Set by the signal handler and read by the main loop. Being atomic, the write from the handler is
// seen by the loop.
std::atomic<bool> g_stop{false};

// Key presses since the last frame. Dear ImGui 1.86 only sees keys held at
// the start of a frame, so a quick tap between two frames would be lost.
std::vector<int> g_keyPresses;
// Only first presses count, not key repeats. frame() drains the list each frame.
void onKey(GLFWwindow*, int key, int, int action, int) {
  if (action == GLFW_PRESS) g_keyPresses.push_back(key);
}
// C linkage, as std::signal expects of a handler.
extern "C" void onSignal(int) { g_stop = true; }

// Flushed each time, so a script reading stdout through a pipe gets each line at once.
void say(const std::string& text) {
  std::printf("orv_live: %s\n", text.c_str());
  std::fflush(stdout);
}

// Zero width and height mean "take the input's size". fullscreen -1 means windowed, and bench 0
// means run normally. `view` is a name that run() maps to 0, 1 or 2.
struct Options {
  std::string plugin, input, device, deviceUrl, preset, hostState, layout, outDir = ".";
  std::vector<std::string> params;
  int width = 0, height = 0, windowW = 1280, windowH = 720, fullscreen = -1, bench = 0, beatsPerBar = 4;
  double time = 0.0, bpm = 0.0, maxFps = 60.0;
  bool paused = false, ms = false, wallClock = false, oneToOne = false, checker = false;
  std::string view = "output";
};

// Fills `o`; std::nullopt to run on, else the code to exit with.
std::optional<int> parseArguments(int argc, char** argv, Options& o) {
  cli::CommandLine line("orv_live", R"(A window onto an FFGL 2 effect plugin: widgets from its parameters, a live
input, a clock and beat, and reload on rebuild.)",
                        {"orv_live [options]"});
  // Every option below writes straight into `o`. line.parse then returns the exit code for help or
  // bad arguments, or nothing to go on.
  CLI::App& app = line.app();
  app.add_option("--plugin", o.plugin, "the plugin library (default: $ORV_PLUGIN, else the build's)")
      ->type_name("PATH");
  app.add_option("--input", o.input, R"(a still, a sequence (shot_%04d.png) or a video, looping
(default: the demo's sample clip, made on the fly))")
      ->type_name("FILE");
  app.add_option_function<std::string>(
         "--device",
         [&o](const std::string& v) {
           // Split at the first ':', which the check below requires. Example: "v4l2:/dev/video0"
           // gives device "v4l2" and URL "/dev/video0".
           o.device = v.substr(0, v.find(':'));
           o.deviceUrl = v.substr(v.find(':') + 1);
         },
         R"(a live input through FFmpeg: v4l2:/dev/video0, or
lavfi:testsrc=size=320x180:rate=30 as a stand-in)")
      ->check(cli::rule("FORMAT:URL", [](const std::string& v) { return v.find(':') != std::string::npos; }))
      ->type_name("FMT:URL");
  cli::addSize(app, "--size", o.width, o.height, 1, 8192, "input and output size (default: the file's, else 640x360)");
  // TakeAll keeps every -p in order. No extra arguments means each -p takes exactly one value.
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
  // Checked against the host's case names at parse time, so run() can look the name up without a
  // miss.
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

// GL errors, as the host's debug output reports them (same thread, inside the call).
std::deque<std::string> g_glErrors;
// Keeps the latest 50 reports, dropping the oldest.
void onGLError(const std::string& report) {
  g_glErrors.push_back(report);
  if (g_glErrors.size() > 50) g_glErrors.pop_front();
}

// The host's textures: the input it hands the plugin and the framebuffer it draws into.
struct Frames {
  // Both textures share w and h. make() replaces the pair, and release() frees it.
  host::InputTexture input;
  std::unique_ptr<host::RenderTarget> output;
  int w = 0, h = 0;
  bool make(int width, int height) {
    // The old textures go first, so a failed make leaves none rather than a mismatched pair.
    release();
    w = width;
    h = height;
    input = host::makeInputTexture(w, h, {}, 0, 0, GL_RGBA8);
    output = host::RenderTarget::create(w, h, GL_RGBA8);
    // Cleared, so the output shows defined pixels before the plugin's first frame.
    if (output) output->clear();
    // False if either texture could not be made. w and h already hold the new size then.
    return input.handle && output;
  }
  void release() {
    output.reset();
    if (input.handle) host::deleteInputTexture(input);
  }
  // rgba8 must hold at least w × h × 4 bytes, since the upload reads that many. The previous
  // texture binding and unpack alignment are put back, so neither ImGui nor the plugin finds them
  // changed.
  void upload(const std::vector<std::uint8_t>& rgba8) const {
    GLint prevTexture = 0, prevAlign = 4;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &prevTexture);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &prevAlign);
    glBindTexture(GL_TEXTURE_2D, input.handle);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba8.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, prevAlign);
    glBindTexture(GL_TEXTURE_2D, GLuint(prevTexture));
  }
};

// Where things are on screen, for scripted tests: one "name x y w h" line
// each, rewritten when anything moved.
class LayoutNotes {
 public:
  explicit LayoutNotes(std::string path) : file(std::move(path)) {}
  bool on() const { return !file.empty(); }
  // Appends "name x y w h" with each number rounded. Example: ("picture", 10.4, 0, 910.6, 506)
  // gives "picture 10 0 900 506".
  void rect(const std::string& name, float x0, float y0, float x1, float y1) {
    if (!on()) return;
    char line[64];
    std::snprintf(line, sizeof line, " %d %d %d %d\n", int(std::lround(x0)), int(std::lround(y0)),
                  int(std::lround(x1 - x0)), int(std::lround(y1 - y0)));
    text += name;
    text += line;
  }
  // Uses ImGui's last item, so it must be called right after the widget it names.
  void item(const std::string& name) {
    if (!on()) return;
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    rect(name, a.x, a.y, b.x, b.y);
  }
  void line(const std::string& l) {
    if (on()) text += l + "\n";
  }
  // Writes only when this frame's text differs from the last written text, via a temporary file
  // renamed over the real one so a reader never sees half a list. The text starts empty again for
  // the next frame.
  void flush() {
    if (!on()) return;
    if (text != written) {
      const std::string tmp = file + ".tmp";
      if (std::FILE* f = std::fopen(tmp.c_str(), "w")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        std::rename(tmp.c_str(), file.c_str());
      }
      written = text;
    }
    text.clear();
  }

 private:
  std::string file, text, written;
};

// The picture is premultiplied: shown with (1, 1 - a) blending, so over
// black it is exactly the colour the plugin wrote.
void premultipliedBlend(const ImDrawList*, const ImDrawCmd*) {
  glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

ImTextureID textureId(GLuint t) { return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(t)); }

// %g keeps values short, so 0.5 prints as "0.5" and 1e-05 as "1e-05".
std::string formatValue(float v) {
  char t[32];
  std::snprintf(t, sizeof t, "%g", double(v));
  return t;
}

// Single-quotes a word for a shell command line when it needs it.
std::string shellWord(const std::string& w) {
  // A non-empty word made only of these characters goes out bare. An empty word becomes ''.
  if (!w.empty() && w.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./=:@%+,") ==
                        std::string::npos)
    return w;
  std::string out = "'";
  // Inside single quotes, each ' is closed, escaped and reopened. Example: it's becomes 'it'\''s'.
  for (char c : w) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Owns the window, the plugin slot, the input, the host's textures and all interface state. run()
// sets these up and loops over frame(), which draws the plugin first and the interface second.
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

  // Declared before `layout`, so opt is built first and layout's initialiser can read opt.layout.
  Options opt;
  LayoutNotes layout;
  GLFWwindow* window = nullptr;
  live::PluginSlot slot;
  live::LiveInput input;
  Frames frames;
  // The latest input frame as RGBA8. It is uploaded to frames.input and reused as the still for
  // the copied command.
  std::vector<std::uint8_t> inputBytes;
  std::string pluginPath, inputError, status;
  // Clock and beat.
  double hostTime = 0.0, bpm = 0.0;
  bool clockRunning = true, inputPaused = false, inputStep = false, loop = true, msClock = false;
  int beatsPerBar = 4;
  std::vector<double> taps;
  // View.
  int view = 0;  // 0 output, 1 input, 2 split
  // The divider's position as a fraction of the picture width, from 0 to 1.
  float split = 0.5f;
  bool draggingSplit = false, checker = false, oneToOne = false, uiHidden = false;
  // -1 when windowed. The windowed* fields hold the geometry to return to.
  int fullscreenMonitor = -1;
  int windowedX = 0, windowedY = 0, windowedW = 0, windowedH = 0;
  // Readouts.
  std::vector<float> frameTimes = std::vector<float>(120, 0.0f);
  // The next ring slot to overwrite, which is also the oldest entry.
  int frameTimeAt = 0;
  double pluginMs = 0.0, windowMs = 0.0;
  std::vector<std::string> logLines;
  bool checkState = true;
  std::string stateDiff;
  long stateChecks = 0, stateFailures = 0;
  // Index into host::hostStateCases(). Case 0 bends nothing.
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
  // Event parameters waiting to go back to 0: (parameter index, frames left).
  std::vector<std::pair<unsigned, int>> eventsToRelease;
  long frameNumber = 0;
  // From a (re)load to the first frame drawn with it: what a rebuild costs the viewer.
  std::chrono::steady_clock::time_point reloadStart{};
  bool timingFirstFrame = false;
  double firstFrameMs = 0.0;
};

// Returns the first free "stem_NNNN.ext" in outDir, creating the folder if needed. Example: with
// orv_live_0001.png present, it returns orv_live_0002.png.
std::string LiveApp::outPath(const std::string& stem, const std::string& ext) {
  std::error_code ec;
  std::filesystem::create_directories(opt.outDir, ec);
  for (int n = 1;; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "%s_%04d.%s", stem.c_str(), n, ext.c_str());
    const std::string p = (std::filesystem::path(opt.outDir) / name).string();
    if (!std::filesystem::exists(p, ec)) return p;
  }
}

// The order matters. The context must be current before GLEW loads entry points, and GLEW must be
// loaded before the debug output and the ImGui GL backend use GL.
bool LiveApp::setUpWindow() {
  glfwSetErrorCallback([](int code, const char* text) { std::fprintf(stderr, "orv_live: GLFW error %d: %s\n", code, text); });
  if (!glfwInit()) return false;
  // The plugin needs GL 4.1 core; forward compatible, as macOS hosts ask for it.
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_OPENGL_DEBUG_CONTEXT, GLFW_TRUE);
  // A projector output stays up when the focus moves to the other screen.
  glfwWindowHint(GLFW_AUTO_ICONIFY, GLFW_FALSE);
  window = glfwCreateWindow(opt.windowW, opt.windowH, "orv_live", nullptr, nullptr);
  if (!window) return false;
  glfwSetWindowPos(window, 0, 0);
  // The interface follows the pointer only while the window has the focus;
  // without a window manager (a bare X server) nobody else gives it.
  glfwFocusWindow(window);
  glfwMakeContextCurrent(window);
  // No vsync while benchmarking, so the display's refresh does not cap the measured frame time.
  glfwSwapInterval(opt.bench > 0 ? 0 : 1);
  glewExperimental = GL_TRUE;
  const GLenum r = glewInit();
  // glewExperimental makes GLEW load core-profile entry points. glCreateProgram is checked as
  // proof that they were loaded.
  if (r != GLEW_OK || !glCreateProgram) {
    std::fprintf(stderr, "orv_live: GLEW could not load the GL entry points\n");
    return false;
  }
  host::detail::enableGLErrorReports();
  host::setGLErrorHandler(onGLError);
  glfwSetKeyCallback(window, onKey);  // before the interface's, which calls it on
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;  // the same layout every start, for people and for tests
  ImGui::StyleColorsDark();
  // `true` installs ImGui's GLFW callbacks, which chain to the key callback already set.
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init("#version 410 core");
  return true;
}

void LiveApp::loadPlugin(bool reload) {
  // Marked before the load, so firstFrameMs covers the copy, load, instantiate and first frame.
  reloadStart = std::chrono::steady_clock::now();
  const std::string before = slot.plugin() ? slot.plugin()->name : "";
  if (slot.load(pluginPath, frames.w, frames.h)) {
    live::LoadedPlugin* p = slot.plugin();
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.1f ms", slot.lastLoadMs());
    say(std::string(reload ? "reloaded " : "loaded ") + p->name + " from " + pluginPath + ": " +
        std::to_string(p->params.size()) + " parameters in " + ms);
    status.clear();
    // Set only on success, so a failed reload reports no first-frame time for the plugin that
    // keeps running.
    timingFirstFrame = true;
  } else {
    status = slot.error();
    // slot.load keeps the running plugin on failure, and the message names it when there is one.
    say((before.empty() ? std::string("cannot load the plugin: ") : "reload failed, keeping " + before + ": ") +
        slot.error());
  }
}

void LiveApp::resizeFrames(int w, int h) {
  // Same size: nothing to redo, and the instance and host-state setter are kept.
  if (w == frames.w && h == frames.h) return;
  if (!frames.make(w, h)) say("cannot create the host's textures at " + std::to_string(w) + "x" + std::to_string(h));
  // The instance is told even if the textures could not be made.
  slot.resize(w, h);
  bent.reset();  // its objects belong to the old framebuffer
}

void LiveApp::openInput() {
  std::string error;
  bool ok = true;
  // A device wins over a file, and a file over the sample clip. Any failure ends on the sample
  // clip, with the error kept for the Input tab.
  if (!opt.device.empty()) ok = input.openDevice(opt.device, opt.deviceUrl, error);
  else if (!opt.input.empty()) ok = input.openFile(opt.input, error);
  else input.openSample();
  if (!ok) {
    inputError = error;
    say("cannot open the input: " + error + " (showing the sample clip)");
    input.openSample();
  }
  int w = opt.width, h = opt.height;
  // --size accepts only 1 and up, so 0 means it was not given. The source's size is used then,
  // else 640x360.
  if (w <= 0) {
    w = input.sourceWidth() > 0 ? input.sourceWidth() : 640;
    h = input.sourceHeight() > 0 ? input.sourceHeight() : 360;
  }
  resizeFrames(w, h);
  say("input: " + input.describe() + ", " + std::to_string(w) + "x" + std::to_string(h));
}

bool LiveApp::applySetting(const std::string& text, std::string& message) {
  live::LoadedPlugin* p = slot.plugin();
  // The comma operator stores the message and returns false in one statement.
  if (!p) return message = "no plugin", false;
  render::ParamSetting s;
  if (render::parseSetting(text, p->params, s, message) != render::ParamError::None) return false;
  for (const host::ParamInfo& info : p->params)
    if (info.index == s.index) slot.set(info, render::valueAt(s, 0, 1, 30.0));
  return true;
}

std::string LiveApp::presetText() const {
  const live::LoadedPlugin* p = slot.plugin();
  if (!p) return {};
  // Writes the kept, fitted values for the running plugin's parameters.
  return preset::write(p->params, [this](const host::ParamInfo& info) { return slot.value(info); });
}

bool LiveApp::loadPreset(const std::string& path, std::string& message) {
  live::LoadedPlugin* p = slot.plugin();
  if (!p) return message = "no plugin", false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return message = "cannot read " + path, false;
  std::ostringstream text;
  text << in.rdbuf();
  const preset::Read r = preset::read(text.str(), p->params);
  // Accepted values are applied even when other lines are refused. True only when nothing was
  // refused.
  for (const preset::Value& v : r.values) slot.set(*v.param, v.value);
  if (r.refused) message = std::to_string(r.refused) + " line(s) not taken, first: " + r.firstError;
  else message = "loaded " + std::to_string(r.values.size()) + " values from " + path;
  return r.refused == 0;
}

// Builds an orv_render command for the current frame: the input as a PNG still, the plugin path,
// the host time, the clock and beat options, the host-state case, and one -p per preset line, each
// shell-quoted where needed.
std::string LiveApp::orvRenderCommand() {
  // The input frame on screen, as a still: the command then makes this very frame.
  const std::string still = outPath("orv_live_input", "png");
  imageio::Image image{frames.w, frames.h, std::vector<float>(inputBytes.size())};
  // Bytes 0 to 255 become floats 0 to 1, so 255 gives 1.0.
  for (std::size_t i = 0; i < inputBytes.size(); ++i) image.rgba[i] = float(inputBytes[i]) / 255.0f;
  std::string error;
  // With no input frame yet, nothing is written, but the message is printed and the command still
  // names the file.
  if (inputBytes.empty() || !imageio::writePNG(still, image, true, &error)) say("cannot write " + still + " " + error);
  std::string cmd = "orv_render " + shellWord(still) + " orv_live_frame.png --plugin " + shellWord(pluginPath) +
                    " --time " + formatValue(float(hostTime));
  if (msClock) cmd += " --ms-clock";
  if (bpm > 0.0) cmd += " --bpm " + formatValue(float(bpm)) + " --beats-per-bar " + std::to_string(beatsPerBar);
  if (opt.wallClock) cmd += " --wall-clock";
  if (hostCase > 0) cmd += std::string(" --host-state ") + host::hostStateCases()[std::size_t(hostCase)].name;
  std::istringstream lines(presetText());
  std::string line;
  while (std::getline(lines, line)) cmd += " -p " + shellWord(line);
  return cmd;
}

void LiveApp::snapshot() {
  if (!frames.output) return;
  const std::string path = outPath("orv_live", "png");
  // Reads back the output as it is now, which is the frame the plugin drew this frame.
  imageio::Image image{frames.w, frames.h, frames.output->readFloats()};
  std::string error;
  // Written beside it and moved into place, so nobody reads half a file.
  const std::string part = media::temporaryPath(path);
  if (imageio::writePNG(part, image, true, &error) && std::rename(part.c_str(), path.c_str()) == 0) {
    say("snapshot " + path);
  } else {
    std::remove(part.c_str());
    say("snapshot failed: " + error);
  }
  // Counted whether or not the write succeeded.
  ++snapshots;
}

void LiveApp::toggleRecording() {
  std::string error;
  // A second press finishes the file, and the sink is released either way.
  if (recorder) {
    if (recorder->commit(error)) say("recorded " + recordPath);
    else say("recording failed: " + error);
    recorder.reset();
    return;
  }
  recordPath = outPath("orv_live", "mov");
  media::SinkOptions o;
  o.fps = 30.0;
  // While recorder is set, frame() adds one output frame per window frame.
  recorder = media::openSink(recordPath, frames.w, frames.h, o, error);
  if (!recorder) say("cannot record: " + error);
  else say("recording " + recordPath);
}

void LiveApp::setFullscreen(int monitor) {
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  if (monitor >= 0 && monitor < count) {
    // The windowed geometry is saved only when leaving windowed mode, so moving between monitors
    // keeps the original place to return to.
    if (fullscreenMonitor < 0) {
      glfwGetWindowPos(window, &windowedX, &windowedY);
      glfwGetWindowSize(window, &windowedW, &windowedH);
    }
    const GLFWvidmode* mode = glfwGetVideoMode(monitors[monitor]);
    // The monitor's current video mode gives its native size and refresh rate.
    glfwSetWindowMonitor(window, monitors[monitor], 0, 0, mode->width, mode->height, mode->refreshRate);
    fullscreenMonitor = monitor;
    uiHidden = true;
  } else if (fullscreenMonitor >= 0) {
    glfwSetWindowMonitor(window, nullptr, windowedX, windowedY, std::max(windowedW, 320), std::max(windowedH, 200), 0);
    fullscreenMonitor = -1;
    uiHidden = false;
  }
}

// One plugin frame into the host's framebuffer, with the host-state checks around it.
void LiveApp::renderPlugin() {
  // Order of one frame: clock and beat, then the host-state bend, then the state snapshot,
  // FF_PROCESS_OPENGL, the comparison, the revert, the unbind, and the event release. The snapshot
  // is taken after the bend, so the check asks that the plugin hand back exactly what it was
  // given.
  live::LoadedPlugin* p = slot.plugin();
  if (!p || !p->instance || !frames.output) return;
  const auto t0 = std::chrono::steady_clock::now();
  host::PluginInstance& inst = *p->instance;
  // Chosen every frame, since the Clock tab can switch it at any time.
  inst.sendMilliseconds(msClock);
  inst.setTime(hostTime);
  if (bpm > 0.0) {
    // Same phase formula as the Clock tab. Example: 3 s at 120 BPM, 4 beats to the bar, sends 120
    // and 0.5.
    const double bars = hostTime * bpm / 60.0 / beatsPerBar;
    inst.setBeat(float(bpm), float(bars - std::floor(bars)));
  }
  // Built lazily for the chosen case. A case change or resize drops it, so it is rebuilt here for
  // the current framebuffer.
  if (hostCase > 0 && !bent) bent = std::make_unique<host::HostStateSetter>(host::hostStateCases()[std::size_t(hostCase)]);
  if (hostCase == 0) bent.reset();
  const host::HostFrame hostFrame{frames.output->framebuffer(), frames.input.handle, frames.w, frames.h};
  // FF_PROCESS_OPENGL as a host sends it: its framebuffer bound, the
  // viewport set, then whatever the chosen sloppy-host case bends.
  glBindFramebuffer(GL_FRAMEBUFFER, frames.output->framebuffer());
  glViewport(0, 0, frames.w, frames.h);
  if (bent && bent->available()) bent->apply(hostFrame);
  std::optional<host::HostGLState> before;
  if (checkState) before = host::HostGLState::take();
  // The frame's size, then the texture's allocated size, then its GL name.
  FFGLTextureStruct tex{FFUInt32(frames.w), FFUInt32(frames.h), FFUInt32(frames.input.allocWidth),
                        FFUInt32(frames.input.allocHeight), frames.input.handle};
  FFGLTextureStruct* list[1] = {&tex};
  ProcessOpenGLStruct gl{};
  gl.numInputTextures = 1;
  gl.inputTextures = list;
  gl.HostFBO = frames.output->framebuffer();
  // Anything but FF_SUCCESS counts as refused. Only accepted frames make this version a fallback
  // candidate.
  frameRefused = p->library->callPointer(FF_PROCESS_OPENGL, &gl, inst.id()).UIntValue != FF_SUCCESS;
  if (!frameRefused) slot.frameDrawn();
  if (checkState) {
    // `before` holds a value here, because checkState cannot change between the two checks in one
    // call.
    const std::string diff = before->diff(host::HostGLState::take());
    ++stateChecks;
    if (!diff.empty()) {
      ++stateFailures;
      stateDiff = diff;
    }
  }
  if (bent && bent->available()) bent->revert(hostFrame);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  for (auto& [index, frameLeft] : eventsToRelease)
    if (--frameLeft == 0) inst.setParam(index, 0.0f);
  std::erase_if(eventsToRelease, [](const auto& e) { return e.second <= 0; });
  // Finished here, so the readouts (and the benchmark) split the plugin's
  // GL work from the window's instead of finding it in the next flush.
  glFinish();
  pluginMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  // Measured on the first call after a successful load, whether or not the plugin accepted that
  // frame.
  if (timingFirstFrame) {
    timingFirstFrame = false;
    firstFrameMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - reloadStart).count();
    char text[96];
    std::snprintf(text, sizeof text, "first frame of %s %.1f ms after the load began", p->name.c_str(), firstFrameMs);
    say(text);
  }
}

// Fits the frame into the area right of the panel, keeping its aspect: the smaller ratio wins, and
// 1:1 mode uses scale 1. Example: 1280x720 in a 900x720 area gives scale 0.703 and a 900x506
// picture, centred at py = 107.
void LiveApp::drawView(float x0, float y0, float x1, float y1) {
  ImDrawList* dl = ImGui::GetBackgroundDrawList();
  // At least 1 pixel each way, so a zero-width area keeps the scale positive.
  const float areaW = std::max(1.0f, x1 - x0), areaH = std::max(1.0f, y1 - y0);
  const float fw = float(frames.w), fh = float(frames.h);
  const float scale = oneToOne ? 1.0f : std::min(areaW / fw, areaH / fh);
  const float w = std::round(fw * scale), h = std::round(fh * scale);
  // Floored, so the picture's corner sits on a whole pixel.
  const float px = std::floor(x0 + (areaW - w) / 2), py = std::floor(y0 + (areaH - h) / 2);
  if (checker) {
    const float tile = 16.0f;
    // Clipped, because the last tiles overrun when the size is not a multiple of 16.
    dl->PushClipRect(ImVec2(px, py), ImVec2(px + w, py + h), true);
    for (float y = py; y < py + h; y += tile)
      for (float x = px; x < px + w; x += tile) {
        // (column + row) mod 2 alternates the two greys, so neighbouring tiles differ.
        const bool dark = (int((x - px) / tile) + int((y - py) / tile)) % 2;
        dl->AddRectFilled(ImVec2(x, y), ImVec2(x + tile, y + tile), dark ? IM_COL32(102, 102, 102, 255) : IM_COL32(153, 153, 153, 255));
      }
    dl->PopClipRect();
  }
  // Placed before the images, so only they use premultiplied blending until the reset below.
  dl->AddCallback(premultipliedBlend, nullptr);
  // GL textures have row 0 at the bottom.
  const GLuint out = frames.output ? frames.output->texture() : 0;
  // View 0 is the output and 1 the input. `out` is 0 when there is no render target.
  if (view == 0 || view == 1) {
    dl->AddImage(textureId(view == 0 ? out : frames.input.handle), ImVec2(px, py), ImVec2(px + w, py + h), ImVec2(0, 1), ImVec2(1, 0));
  } else {
    // The same fraction cuts the screen rect and the texture coordinates, so both halves line up.
    // Example: split 0.25 on a 900-wide picture puts sx at px + 225.
    const float sx = std::round(px + w * split);
    dl->AddImage(textureId(frames.input.handle), ImVec2(px, py), ImVec2(sx, py + h), ImVec2(0, 1), ImVec2(split, 0));
    dl->AddImage(textureId(out), ImVec2(sx, py), ImVec2(px + w, py + h), ImVec2(split, 1), ImVec2(1, 0));
  }
  // Returns the rest of the draw list to ImGui's normal blending.
  dl->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
  if (view == 2) {
    const float sx = std::round(px + w * split);
    dl->AddLine(ImVec2(sx, py), ImVec2(sx, py + h), IM_COL32(255, 255, 255, 200), 2.0f);
    // A 6-pixel band for tests to aim a drag at.
    layout.rect("divider", sx - 3, py, sx + 3, py + h);
    // The divider follows the mouse while dragged; the interface keeps its clicks.
    ImGuiIO& io = ImGui::GetIO();
    // Only a new press within 8 pixels of the line, inside the picture's height, starts a drag.
    if (!io.WantCaptureMouse && io.MouseClicked[0] && std::fabs(io.MousePos.x - sx) < 8 && io.MousePos.y >= py &&
        io.MousePos.y < py + h)
      draggingSplit = true;
    // Releasing the mouse anywhere ends the drag.
    if (!io.MouseDown[0]) draggingSplit = false;
    // Clamped, so a drag past either edge stops at 0 or 1.
    if (draggingSplit) split = std::clamp((io.MousePos.x - px) / w, 0.0f, 1.0f);
    if (draggingSplit || std::fabs(io.MousePos.x - sx) < 8) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  }
  layout.rect("picture", px, py, px + w, py + h);
  // Drawn bottom-left in the view area and hidden with the interface.
  if (!status.empty() && !uiHidden) dl->AddText(ImVec2(x0 + 8, y1 - 20), IM_COL32(255, 120, 100, 255), status.c_str());
}

// Plugin header above the tabs: path, name, parameter count and load timings. Reload and reset
// buttons go through the slot.
void LiveApp::panelPlugin() {
  live::LoadedPlugin* p = slot.plugin();
  ImGui::TextWrapped("%s", pluginPath.c_str());
  if (p) {
    ImGui::Text("%s, %zu parameters", p->name.c_str(), p->params.size());
    layout.line("plugin " + p->name);
  } else {
    ImGui::TextColored(ImVec4(1, 0.5f, 0.4f, 1), "no plugin running");
  }
  // firstFrameMs is the time from the start of the last successful load to its first drawn frame.
  ImGui::TextWrapped("loaded %d time(s), last in %.1f ms, first frame %.1f ms", slot.loads(), slot.lastLoadMs(), firstFrameMs);
  if (!status.empty()) ImGui::TextColored(ImVec4(1, 0.5f, 0.4f, 1), "%s", status.c_str());
  if (ImGui::Button("Reload")) loadPlugin(true);
  ImGui::SameLine();
  // Drawn even without a plugin, and inactive then.
  if (ImGui::Button("Reset all") && p)
    for (const host::ParamInfo& info : p->params) slot.resetToDefault(info);
}

// One widget per parameter in the declared order. Values are read with slot.value and written with
// slot.set, so they persist by name across reloads.
void LiveApp::panelParameters() {
  live::LoadedPlugin* p = slot.plugin();
  if (!p) return;
  char shown[160];
  // The plugin's groups as collapsible sections, as a host panel shows them:
  // consecutive parameters of one group share a section.
  const std::string* group = nullptr;
  // An unnamed group after a named one gets no header and is always shown.
  bool groupOpen = true;
  for (const host::ParamInfo& info : p->params) {
    if (!group || info.group != *group) {
      group = &info.group;
      groupOpen = true;
      if (!info.group.empty()) {
        // Keyed by the first parameter: two sections of one name stay apart.
        ImGui::PushID(-1 - int(info.index));
        groupOpen = ImGui::CollapsingHeader(info.group.c_str(), ImGuiTreeNodeFlags_DefaultOpen);
        layout.item("group " + info.group);
        ImGui::PopID();
      }
    }
    // Collapsed sections skip their widgets, but the values stay sent.
    if (!groupOpen) continue;
    ImGui::PushID(int(info.index));
    const std::string label = render::shownName(info);
    if (ImGui::SmallButton("R")) slot.resetToDefault(info);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("reset to %s", formatValue(info.defaultValue).c_str());
    ImGui::SameLine();
    // Taken before the widget, so the layout rect can drop the label to its right.
    const float frameWidth = ImGui::CalcItemWidth();
    float v = slot.value(info);
    switch (info.type) {
      case FF_TYPE_BOOLEAN: {
        // Above 0.5 reads as on. Writes are exactly 0 or 1.
        bool b = v > 0.5f;
        if (ImGui::Checkbox(label.c_str(), &b)) slot.set(info, b ? 1.0f : 0.0f);
        break;
      }
      case FF_TYPE_EVENT:
        if (ImGui::Button(label.c_str())) {
          slot.set(info, 1.0f);
          // 1 now, then renderPlugin sends 0 after two processed frames.
          eventsToRelease.emplace_back(info.index, 2);
        }
        break;
      case FF_TYPE_OPTION: {
        // -1 when no option matches exactly, which the preview shows as "?".
        int current = -1;
        for (std::size_t i = 0; i < info.optionValues.size(); ++i)
          if (info.optionValues[i] == v) current = int(i);
        const char* preview = current >= 0 ? info.optionLabels[std::size_t(current)].c_str() : "?";
        if (ImGui::BeginCombo(label.c_str(), preview)) {
          for (std::size_t i = 0; i < info.optionLabels.size(); ++i) {
            if (ImGui::Selectable(info.optionLabels[i].c_str(), int(i) == current)) slot.set(info, info.optionValues[i]);
            // Recorded only while the list is open.
            layout.item("option " + info.name + "=" + info.optionLabels[i]);
          }
          ImGui::EndCombo();
        }
        break;
      }
      case FF_TYPE_TEXT:
      case FF_TYPE_FILE:
      case FF_TYPE_BUFFER:
        // Kinds without a widget are listed, disabled.
        ImGui::TextDisabled("%s (%s, not shown)", label.c_str(), render::kindName(info.type));
        break;
      default: {
        // The plugin's own text for the value, '%' doubled for the format.
        FFMixed r = p->library->callUInt(FF_GET_PARAMETER_DISPLAY, info.index, p->instance->id());
        std::size_t n = 0;
        if (!host::failedPointer(r)) {
          const char* text = static_cast<const char*>(r.PointerValue);
          // At most 64 plugin characters, and n + 2 < 160 leaves room for a doubled '%' and the
          // terminator. Example: "12 %" becomes "12 %%".
          for (std::size_t i = 0; i < 64 && text[i] && n + 2 < sizeof shown; ++i) {
            if (text[i] == '%') shown[n++] = '%';
            shown[n++] = text[i];
          }
        }
        shown[n] = 0;
        // Writes the literal format "%.3f" when the plugin gave no text.
        if (n == 0) std::snprintf(shown, sizeof shown, "%%.3f");
        // slot.set fits the dragged value, even if min is above max.
        if (ImGui::SliderFloat(label.c_str(), &v, info.min, info.max, shown)) slot.set(info, v);
        break;
      }
    }
    // Right-clicking the widget just drawn resets the parameter.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) slot.resetToDefault(info);
    {
      // The widget's frame, without the label beside it.
      const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
      // The min keeps a narrower widget's own edge, such as a checkbox.
      layout.rect("param " + info.name, a.x, a.y, std::min(b.x, a.x + frameWidth), b.y);
    }
    ImGui::PopID();
  }
}

// Input tab. An entry starting with "v4l2:" or "lavfi:" opens as a device, split at its first ':';
// anything else opens as a file.
void LiveApp::panelInput() {
  ImGui::TextWrapped("%s", input.describe().c_str());
  if (!inputError.empty()) ImGui::TextColored(ImVec4(1, 0.5f, 0.4f, 1), "%s", inputError.c_str());
  ImGui::Text("frame %d, %.2f s, %dx%d", input.frameIndex(), input.playSeconds(), frames.w, frames.h);
  ImGui::Checkbox("pause input", &inputPaused);
  ImGui::SameLine();
  if (ImGui::Button("step")) inputStep = true;
  ImGui::SameLine();
  ImGui::Checkbox("loop", &loop);
  // Edits the fixed 512-byte buffer in place.
  ImGui::InputText("##file", inputPath, sizeof inputPath);
  ImGui::SameLine();
  if (ImGui::Button("open")) {
    std::string error;
    const std::string path = inputPath;
    const bool camera = path.rfind("v4l2:", 0) == 0 || path.rfind("lavfi:", 0) == 0;
    const bool ok = camera ? input.openDevice(path.substr(0, path.find(':')), path.substr(path.find(':') + 1), error)
                           : input.openFile(path, error);
    inputError = ok ? std::string() : error;
    if (!ok) say("cannot open the input: " + error);
  }
  if (ImGui::Button("sample clip")) {
    input.openSample();
    inputError.clear();
  }
  // Labelled by height. resizeFrames ignores the current size.
  static const int kSizes[][2] = {{320, 180}, {640, 360}, {1280, 720}, {1920, 1080}};
  for (const auto& s : kSizes) {
    ImGui::SameLine();
    char name[32];
    std::snprintf(name, sizeof name, "%d", s[1]);
    if (ImGui::SmallButton(name)) resizeFrames(s[0], s[1]);
  }
}

// Clock tab: hostTime, the unit, tempo and bar length, all read by renderPlugin each frame.
void LiveApp::panelClock() {
  ImGui::Checkbox("clock running", &clockRunning);
  ImGui::SameLine();
  ImGui::Checkbox("milliseconds", &msClock);
  float t = float(hostTime);
  // Unbounded, since the two bounds are equal. hostTime is replaced only when the drag changes, so
  // the double is not rounded through a float on idle frames.
  if (ImGui::DragFloat("time (s)", &t, 0.01f, 0.0f, 0.0f, "%.3f")) hostTime = t;  // a scrub
  if (ImGui::SmallButton("0")) hostTime = 0.0;
  float b = float(bpm);
  if (ImGui::DragFloat("BPM", &b, 0.5f, 0.0f, 400.0f, b > 0 ? "%.1f" : "off")) bpm = b;
  if (ImGui::Button("tap")) {
    const double now = glfwGetTime();
    // A pause over 2 s starts a new tap series.
    if (!taps.empty() && now - taps.back() > 2.0) taps.clear();
    taps.push_back(now);
    if (taps.size() > 5) taps.erase(taps.begin());
    // Up to 5 taps: 60 × intervals / span. Taps 0.5 s apart give 120 BPM.
    if (taps.size() >= 2) bpm = 60.0 * double(taps.size() - 1) / (taps.back() - taps.front());
  }
  ImGui::SameLine();
  ImGui::SliderInt("beats/bar", &beatsPerBar, 1, 16);
  if (bpm > 0.0) {
    // Bars elapsed. The fraction is the phase renderPlugin sends: 3 s at 120 BPM in 4 gives 0.5.
    const double bars = hostTime * bpm / 60.0 / beatsPerBar;
    ImGui::ProgressBar(float(bars - std::floor(bars)), ImVec2(-1, 0), "bar phase");
  }
}

// Writes `view` directly as 0, 1 or 2. One full-screen button per monitor, by index.
void LiveApp::panelView() {
  ImGui::RadioButton("output", &view, 0);
  ImGui::SameLine();
  ImGui::RadioButton("input", &view, 1);
  ImGui::SameLine();
  ImGui::RadioButton("split", &view, 2);
  ImGui::Checkbox("checkerboard", &checker);
  ImGui::SameLine();
  ImGui::Checkbox("1:1", &oneToOne);
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  for (int i = 0; i < count; ++i) {
    char name[96];
    std::snprintf(name, sizeof name, "full screen on %d: %s", i, glfwGetMonitorName(monitors[i]));
    if (ImGui::Button(name)) setFullscreen(i);
  }
}

// Readouts tab. frameTimes is a ring with frameTimeAt as its oldest slot, so reading from
// frameTimeAt forward goes oldest to newest.
void LiveApp::panelReadouts() {
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::Text("%.1f FPS, plugin %.2f ms, window %.2f ms", double(io.Framerate), pluginMs, windowMs);
  // The last 120 frame times, newest on the right, scaled to the slowest.
  const ImVec2 g0 = ImGui::GetCursorScreenPos();
  const float gw = ImGui::GetContentRegionAvail().x, gh = 50.0f;
  // A 1 ms floor keeps an all-zero ring from dividing by zero.
  float slowest = 1.0f;
  for (float t : frameTimes) slowest = std::max(slowest, t);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(g0, ImVec2(g0.x + gw, g0.y + gh), ImGui::GetColorU32(ImGuiCol_FrameBg));
  const int n = int(frameTimes.size());
  for (int i = 1; i < n; ++i) {
    const float a = frameTimes[std::size_t((frameTimeAt + i - 1) % n)], b = frameTimes[std::size_t((frameTimeAt + i) % n)];
    // Height is gh × (1 - t / slowest), so the slowest frame reaches the top.
    dl->AddLine(ImVec2(g0.x + gw * float(i - 1) / float(n - 1), g0.y + gh * (1.0f - a / slowest)),
                ImVec2(g0.x + gw * float(i) / float(n - 1), g0.y + gh * (1.0f - b / slowest)),
                ImGui::GetColorU32(ImGuiCol_PlotLines));
  }
  char scale[48];
  std::snprintf(scale, sizeof scale, "frame time, top %.0f ms", double(slowest));
  dl->AddText(ImVec2(g0.x + 4, g0.y + 2), ImGui::GetColorU32(ImGuiCol_Text), scale);
  // Reserves the graph's area, since draw-list lines do not move the cursor.
  ImGui::Dummy(ImVec2(gw, gh));
  ImGui::Checkbox("check host state", &checkState);
  if (stateFailures == 0) ImGui::Text("host state: handed back as found (%ld frames)", stateChecks);
  else ImGui::TextColored(ImVec4(1, 0.5f, 0.4f, 1), "host state changed in %ld of %ld frames:\n%s", stateFailures, stateChecks, stateDiff.c_str());
  const auto& cases = host::hostStateCases();
  if (ImGui::BeginCombo("host state", cases[std::size_t(hostCase)].name)) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      if (ImGui::Selectable(cases[i].name, int(i) == hostCase)) {
        hostCase = int(i);
        // Dropping the setter makes renderPlugin build one for this case next frame.
        bent.reset();
      }
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", cases[i].description);
    }
    ImGui::EndCombo();
  }
  // `bent` exists only after renderPlugin built it for a non-zero case.
  if (bent && !bent->available()) ImGui::TextDisabled("this GL cannot set that case");
  ImGui::Text("GL errors: %lu", host::glErrorCount());
  // The latest 50 reports kept by onGLError.
  for (const std::string& e : g_glErrors) ImGui::TextWrapped("%s", e.c_str());
  if (frameRefused) ImGui::TextColored(ImVec4(1, 0.5f, 0.4f, 1), "the plugin refused the frame");
  ImGui::Text("plugin log:");
  ImGui::BeginChild("log", ImVec2(0, 90), true);
  for (const std::string& l : logLines) ImGui::TextWrapped("%s", l.c_str());
  ImGui::EndChild();
}

// Keep tab. Snapshots and recordings go through outPath. Presets are read and written at outDir
// joined with the typed name.
void LiveApp::panelKeep() {
  if (ImGui::Button("snapshot PNG")) snapshot();
  layout.item("button snapshot");
  ImGui::SameLine();
  if (ImGui::Button(recorder ? "stop recording" : "record video")) toggleRecording();
  layout.item("button record");
  ImGui::InputText("preset", presetPath, sizeof presetPath);
  if (ImGui::Button("save preset")) {
    const std::string path = (std::filesystem::path(opt.outDir) / presetPath).string();
    std::ofstream out(path);
    out << presetText();
    // The stream's state covers both a failed open and a failed write.
    presetMessage = out ? "saved " + path : "cannot write " + path;
    say(presetMessage);
  }
  layout.item("button save-preset");
  ImGui::SameLine();
  // Accepted lines are applied even when some are refused.
  if (ImGui::Button("load preset")) loadPreset((std::filesystem::path(opt.outDir) / presetPath).string(), presetMessage);
  if (!presetMessage.empty()) ImGui::TextWrapped("%s", presetMessage.c_str());
  if (ImGui::Button("copy as orv_render command")) {
    // Also writes the input still that the command names.
    lastCommand = orvRenderCommand();
    glfwSetClipboardString(window, lastCommand.c_str());
    say("command: " + lastCommand);
  }
  layout.item("button copy-command");
  if (!lastCommand.empty()) ImGui::TextWrapped("%s", lastCommand.c_str());
}

// Side panel, then the picture. The panel is min(380, 45% of the width) wide, or 0 when hidden,
// and drawView starts at its edge.
void LiveApp::drawUi() {
  int fbW = 0, fbH = 0;
  glfwGetFramebufferSize(window, &fbW, &fbH);
  const float panelW = uiHidden ? 0.0f : std::min(380.0f, float(fbW) * 0.45f);
  if (!uiHidden) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(panelW, float(fbH)));
    ImGui::Begin("orv_live", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse);
    // Leaves 130 pixels per widget for its label.
    ImGui::PushItemWidth(-130);
    panelPlugin();
    // One tab at a time, so a plugin's whole parameter list fits beside the picture.
    if (ImGui::BeginTabBar("tabs")) {
      // Tabs as member-function pointers. Only the open tab's panel runs.
      const struct {
        const char* name;
        void (LiveApp::*draw)();
      } tabs[] = {{"Parameters", &LiveApp::panelParameters}, {"Input", &LiveApp::panelInput},
                  {"Clock", &LiveApp::panelClock},           {"View", &LiveApp::panelView},
                  {"Readouts", &LiveApp::panelReadouts},     {"Keep", &LiveApp::panelKeep}};
      for (const auto& tab : tabs) {
        const bool open = ImGui::BeginTabItem(tab.name);
        // Every tab header is recorded, open or not.
        layout.item(std::string("tab ") + tab.name);
        if (open) {
          ImGui::BeginChild("tab");
          // Pushed again, because the child window keeps its own item-width stack.
          ImGui::PushItemWidth(-130);
          (this->*tab.draw)();
          ImGui::PopItemWidth();
          ImGui::EndChild();
          ImGui::EndTabItem();
        }
      }
      ImGui::EndTabBar();
    }
    ImGui::PopItemWidth();
    ImGui::End();
  }
  drawView(panelW, 0, float(fbW), float(fbH));
}

// One window frame. The reload check, input, clock and plugin frame come first; crash recovery
// follows the plugin calls; then recording and the log; then the interface, presented last. The
// frame time goes into the ring at the end.
void LiveApp::frame(double dt) {
  if (slot.fileSettled()) loadPlugin(true);
  std::string error;
  // Upload only when a new input frame arrived. An error is reported once, until it changes.
  if (input.update(dt, inputPaused, inputStep, loop, frames.w, frames.h, inputBytes, error)) frames.upload(inputBytes);
  else if (!error.empty() && inputError != error) {
    inputError = error;
    say("input: " + error);
  }
  // A step advances the paused input by one frame only.
  inputStep = false;
  // The clock advances by real elapsed time, so a paused clock keeps the picture still.
  if (clockRunning) hostTime += dt;
  renderPlugin();
  // A plugin that crashed is dropped and the last good version takes over, with the values, clock and input kept.
  if (const std::string crash = slot.recoverFromCrash(frames.w, frames.h); !crash.empty()) {
    status = crash;
    say(crash);
  }
  if (recorder) {
    // Reads back the frame just drawn. A write error ends the recording without committing it.
    media::Frame f{frames.w, frames.h, frames.output->readFloats()};
    if (!recorder->write(f, error)) {
      say("recording stopped: " + error);
      recorder.reset();
    }
  }
  if (frameNumber % 15 == 0) {
    // Refreshed every 15 frames, keeping the newest 40 lines.
    logLines = host::PluginLibrary::logMessages();
    if (logLines.size() > 40) logLines.erase(logLines.begin(), logLines.end() - 40);
  }

  // Window timing starts after the plugin's work, which renderPlugin already finished with
  // glFinish.
  const auto t0 = std::chrono::steady_clock::now();
  int fbW = 0, fbH = 0;
  glfwGetFramebufferSize(window, &fbW, &fbH);
  int wx = 0, wy = 0;
  glfwGetWindowPos(window, &wx, &wy);
  // Per-frame state for scripted tests: frame number, host-state counts with the GL error count,
  // the clock, and every kept value.
  if (layout.on()) {
    char clock[64];
    std::snprintf(clock, sizeof clock, "clock %.4f", hostTime);
    layout.line("frame " + std::to_string(frameNumber));
    layout.line("hoststate " + std::to_string(stateChecks) + " " + std::to_string(stateFailures) + " " +
                std::to_string(host::glErrorCount()));
    layout.line(clock);
    if (live::LoadedPlugin* p = slot.plugin())
      for (const host::ParamInfo& info : p->params) layout.line("value " + info.name + " " + formatValue(slot.value(info)));
  }
  layout.line("window " + std::to_string(wx) + " " + std::to_string(wy) + " " + std::to_string(fbW) + " " + std::to_string(fbH));
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  ImGui::NewFrame();
  // Keys typed into a text field go to ImGui only. The list is cleared either way, so they cannot
  // fire on a later frame.
  if (!ImGui::GetIO().WantCaptureKeyboard) {
    for (const int key : g_keyPresses) {
      if (key == GLFW_KEY_TAB) uiHidden = !uiHidden;
      if (key == GLFW_KEY_ESCAPE && fullscreenMonitor >= 0) setFullscreen(-1);
      // F11 toggles between monitor 0 and a window.
      if (key == GLFW_KEY_F11) setFullscreen(fullscreenMonitor >= 0 ? -1 : 0);
      if (key == GLFW_KEY_S) snapshot();
      if (key == GLFW_KEY_SPACE) clockRunning = !clockRunning;
    }
  }
  g_keyPresses.clear();
  drawUi();
  ImGui::Render();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, fbW, fbH);
  // Opaque black behind the premultiplied picture, so it shows exactly the plugin's colours.
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // Back to the all-zero clear colour, the GL default.
  glClearColor(0, 0, 0, 0);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  // Waits for the GPU, so windowMs includes the interface's own drawing.
  glFinish();
  windowMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  layout.flush();
  glfwSwapBuffers(window);
  frameTimes[std::size_t(frameTimeAt)] = float(dt * 1000.0);
  // Advances the ring. Example: at slot 119, the next frame writes slot 0.
  frameTimeAt = (frameTimeAt + 1) % int(frameTimes.size());
  ++frameNumber;
}

// Sets up, applies the command line, then loops until the window closes or a signal arrives. The
// input is opened before the plugin, so the plugin is instantiated at the frame size. The preset
// comes before the -p settings, so these override it.
int LiveApp::run() {
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  // The effect's own time follows the host clock, as with orv_render, so a
  // paused clock holds the picture and a reload carries on where it was.
  if (!opt.wallClock) setenv("FX_DEMO_CLOCK", "1", 1);
  host::enableCrashGuard();  // a crashing plugin ends itself, not the window
  avdevice_register_all();
  if (!setUpWindow()) {
    std::fprintf(stderr, "orv_live: no window with an OpenGL 4.1 core context (is there a display?)\n");
    return 5;
  }
  hostTime = opt.time;
  clockRunning = !opt.paused;
  inputPaused = opt.paused;
  msClock = opt.ms;
  bpm = opt.bpm;
  beatsPerBar = opt.beatsPerBar;
  view = opt.view == "input" ? 1 : opt.view == "split" ? 2 : 0;
  checker = opt.checker;
  oneToOne = opt.oneToOne;
  if (!opt.hostState.empty())
    for (std::size_t i = 0; i < host::hostStateCases().size(); ++i)
      if (opt.hostState == host::hostStateCases()[i].name) hostCase = int(i);
  pluginPath = opt.plugin;
  if (pluginPath.empty()) {
    const char* env = std::getenv("ORV_PLUGIN");
    // --plugin wins, then a non-empty ORV_PLUGIN, then the build's default.
    pluginPath = env && *env ? env : ORV_DEFAULT_PLUGIN;
  }
  openInput();
  loadPlugin(false);
  std::string message;
  if (!opt.preset.empty() && !loadPreset(opt.preset, message)) say(message);
  for (const std::string& p : opt.params)
    if (!applySetting(p, message)) say(message);
  if (opt.fullscreen >= 0) setFullscreen(opt.fullscreen);

  auto last = std::chrono::steady_clock::now();
  double pluginSum = 0, windowSum = 0;
  int measured = 0;
  while (!glfwWindowShouldClose(window) && !g_stop) {
    glfwPollEvents();
    int fbW = 0, fbH = 0;
    glfwGetFramebufferSize(window, &fbW, &fbH);
    if (fbW <= 0 || fbH <= 0 || glfwGetWindowAttrib(window, GLFW_ICONIFIED)) {
      // Minimised: nothing to show; the clock stands still until it is back.
      glfwWaitEventsTimeout(0.1);
      // `last` is reset, so the first dt after restoring leaves out the time the window was
      // minimised.
      last = std::chrono::steady_clock::now();
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    const double dt = std::chrono::duration<double>(now - last).count();
    last = now;
    // dt is the real time since the previous frame, sleep included.
    frame(dt);
    if (opt.bench > 0) {
      if (frameNumber > 10) {  // after shaders and caches are built
        pluginSum += pluginMs;
        windowSum += windowMs;
        ++measured;
      }
      if (measured >= opt.bench) break;
    } else if (opt.maxFps > 0.0) {
      // The due time counts from before the frame, so drawing time is part of the budget. At 60
      // FPS each frame gets about 16.7 ms.
      const auto due = now + std::chrono::duration<double>(1.0 / opt.maxFps);
      std::this_thread::sleep_until(due);
    }
  }
  if (opt.bench > 0 && measured > 0) {
    // The window's share of the plugin's time: 0.5 ms against 2 ms prints 25 %.
    const double p = pluginSum / measured, w = windowSum / measured;
    std::printf("bench %dx%d, %d frames: plugin %.2f ms, window (interface and display) %.2f ms = %.1f %% of the plugin's frame\n",
                frames.w, frames.h, measured, p, w, 100.0 * w / p);
  }
  // A running recording is committed, as if stopped by hand.
  if (recorder) toggleRecording();
  // GL objects are freed first, while the context still exists; the window and GLFW go last.
  slot.unload();  // with the context still current
  bent.reset();
  frames.release();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  // A returned code means help was shown or the arguments were bad, so the program exits without
  // opening a window.
  if (std::optional<int> done = parseArguments(argc, argv, o)) return *done;
  const int code = LiveApp(std::move(o)).run();
  // A crashed plugin stays mapped; its destructors must not run at exit.
  if (host::PluginLibrary::crashes() > 0) {
    // std::_Exit does not flush stdio, so every output stream is flushed here first.
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}
