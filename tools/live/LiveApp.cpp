// orv_live: a window onto any FFGL 2 effect. Built on the headless host's
// pieces (host/), it speaks to the plugin only through plugMain: widgets come
// from the parameters the plugin declares, the picture from FF_PROCESS_OPENGL
// into the host's own framebuffer, which the window then shows. The plugin
// file is watched and reloaded when it changes, keeping values, clock and input.
#include "tools/live/LiveApp.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "backends/imgui_impl_glfw.h"
#include "backends/imgui_impl_opengl3.h"
#include "host/CrashGuard.h"
#include "host/GLErrors.h"
#include "host/HostGLState.h"
#include "imgui.h"
#include "tools/ImageIO.h"
#include "tools/ParamSettings.h"
#include "tools/PresetText.h"

extern "C" {
#include <libavdevice/avdevice.h>
}

#ifndef ORV_DEFAULT_PLUGIN
#define ORV_DEFAULT_PLUGIN ""
#endif

namespace live {

namespace {

std::atomic<bool> g_stop{false};

// Key presses since the last frame. Dear ImGui 1.86 only sees keys held at
// the start of a frame, so a quick tap between two frames would be lost.
std::vector<int> g_keyPresses;
void onKey(GLFWwindow*, int key, int, int action, int) {
  if (action == GLFW_PRESS) g_keyPresses.push_back(key);
}
extern "C" void onSignal(int) { g_stop = true; }

}  // namespace

void say(const std::string& text) {
  std::printf("orv_live: %s\n", text.c_str());
  std::fflush(stdout);
}

std::string formatValue(float v) {
  char t[32];
  std::snprintf(t, sizeof t, "%g", double(v));
  return t;
}

namespace {

// GL errors, as the host's debug output reports them (same thread, inside the call).
std::deque<std::string> g_glErrors;
void onGLError(const std::string& report) {
  g_glErrors.push_back(report);
  if (g_glErrors.size() > 50) g_glErrors.pop_front();
}

// Single-quotes a word for a shell command line when it needs it.
std::string shellWord(const std::string& w) {
  if (!w.empty() && w.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./=:@%+,") ==
                        std::string::npos)
    return w;
  std::string out = "'";
  for (char c : w) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

const std::deque<std::string>& glErrorReports() { return g_glErrors; }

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
  glfwSwapInterval(opt.bench > 0 ? 0 : 1);
  glewExperimental = GL_TRUE;
  const GLenum r = glewInit();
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
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init("#version 410 core");
  return true;
}

void LiveApp::loadPlugin(bool reload) {
  reloadStart = std::chrono::steady_clock::now();
  const std::string before = slot.plugin() ? slot.plugin()->name : "";
  if (slot.load(pluginPath, frames.w, frames.h)) {
    live::LoadedPlugin* p = slot.plugin();
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.1f ms", slot.lastLoadMs());
    say(std::string(reload ? "reloaded " : "loaded ") + p->name + " from " + pluginPath + ": " +
        std::to_string(p->params.size()) + " parameters in " + ms);
    status.clear();
    timingFirstFrame = true;
  } else {
    status = slot.error();
    say((before.empty() ? std::string("cannot load the plugin: ") : "reload failed, keeping " + before + ": ") +
        slot.error());
  }
}

void LiveApp::resizeFrames(int w, int h) {
  if (w == frames.w && h == frames.h) return;
  if (!frames.make(w, h)) say("cannot create the host's textures at " + std::to_string(w) + "x" + std::to_string(h));
  slot.resize(w, h);
  bent.reset();  // its objects belong to the old framebuffer
}

void LiveApp::openInput() {
  std::string error;
  bool ok = true;
  if (!opt.device.empty()) ok = input.openDevice(opt.device, opt.deviceUrl, error);
  else if (!opt.input.empty()) ok = input.openFile(opt.input, error);
  else input.openSample();
  if (!ok) {
    inputError = error;
    say("cannot open the input: " + error + " (showing the sample clip)");
    input.openSample();
  }
  int w = opt.width, h = opt.height;
  if (w <= 0) {
    w = input.sourceWidth() > 0 ? input.sourceWidth() : 640;
    h = input.sourceHeight() > 0 ? input.sourceHeight() : 360;
  }
  resizeFrames(w, h);
  say("input: " + input.describe() + ", " + std::to_string(w) + "x" + std::to_string(h));
}

bool LiveApp::applySetting(const std::string& text, std::string& message) {
  live::LoadedPlugin* p = slot.plugin();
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
  for (const preset::Value& v : r.values) slot.set(*v.param, v.value);
  if (r.refused) message = std::to_string(r.refused) + " line(s) not taken, first: " + r.firstError;
  else message = "loaded " + std::to_string(r.values.size()) + " values from " + path;
  return r.refused == 0;
}

std::string LiveApp::orvRenderCommand() {
  // The input frame on screen, as a still: the command then makes this very frame.
  const std::string still = outPath("orv_live_input", "png");
  imageio::Image image{frames.w, frames.h, std::vector<float>(inputBytes.size())};
  for (std::size_t i = 0; i < inputBytes.size(); ++i) image.rgba[i] = float(inputBytes[i]) / 255.0f;
  std::string error;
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
  ++snapshots;
}

void LiveApp::toggleRecording() {
  std::string error;
  if (recorder) {
    if (recorder->commit(error)) say("recorded " + recordPath);
    else say("recording failed: " + error);
    recorder.reset();
    return;
  }
  recordPath = outPath("orv_live", "mov");
  media::SinkOptions o;
  o.fps = 30.0;
  recorder = media::openSink(recordPath, frames.w, frames.h, o, error);
  if (!recorder) say("cannot record: " + error);
  else say("recording " + recordPath);
}

void LiveApp::setFullscreen(int monitor) {
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  if (monitor >= 0 && monitor < count) {
    if (fullscreenMonitor < 0) {
      glfwGetWindowPos(window, &windowedX, &windowedY);
      glfwGetWindowSize(window, &windowedW, &windowedH);
    }
    const GLFWvidmode* mode = glfwGetVideoMode(monitors[monitor]);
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
  live::LoadedPlugin* p = slot.plugin();
  if (!p || !p->instance || !frames.output) return;
  const auto t0 = std::chrono::steady_clock::now();
  host::PluginInstance& inst = *p->instance;
  inst.sendMilliseconds(msClock);
  inst.setTime(hostTime);
  if (bpm > 0.0) {
    const double bars = hostTime * bpm / 60.0 / beatsPerBar;
    inst.setBeat(float(bpm), float(bars - std::floor(bars)));
  }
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
  FFGLTextureStruct tex{FFUInt32(frames.w), FFUInt32(frames.h), FFUInt32(frames.input.allocWidth),
                        FFUInt32(frames.input.allocHeight), frames.input.handle};
  FFGLTextureStruct* list[1] = {&tex};
  ProcessOpenGLStruct gl{};
  gl.numInputTextures = 1;
  gl.inputTextures = list;
  gl.HostFBO = frames.output->framebuffer();
  frameRefused = p->library->callPointer(FF_PROCESS_OPENGL, &gl, inst.id()).UIntValue != FF_SUCCESS;
  if (!frameRefused) slot.frameDrawn();
  if (checkState) {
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
  if (timingFirstFrame) {
    timingFirstFrame = false;
    firstFrameMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - reloadStart).count();
    char text[96];
    std::snprintf(text, sizeof text, "first frame of %s %.1f ms after the load began", p->name.c_str(), firstFrameMs);
    say(text);
  }
}

void LiveApp::frame(double dt) {
  if (slot.fileSettled()) loadPlugin(true);
  std::string error;
  if (input.update(dt, inputPaused, inputStep, loop, frames.w, frames.h, inputBytes, error)) frames.upload(inputBytes);
  else if (!error.empty() && inputError != error) {
    inputError = error;
    say("input: " + error);
  }
  inputStep = false;
  if (clockRunning) hostTime += dt;
  renderPlugin();
  // A plugin that crashed is dropped and the last good version takes over, with the values, clock and input kept.
  if (const std::string crash = slot.recoverFromCrash(frames.w, frames.h); !crash.empty()) {
    status = crash;
    say(crash);
  }
  if (recorder) {
    media::Frame f{frames.w, frames.h, frames.output->readFloats()};
    if (!recorder->write(f, error)) {
      say("recording stopped: " + error);
      recorder.reset();
    }
  }
  if (frameNumber % 15 == 0) {
    logLines = host::PluginLibrary::logMessages();
    if (logLines.size() > 40) logLines.erase(logLines.begin(), logLines.end() - 40);
  }

  const auto t0 = std::chrono::steady_clock::now();
  int fbW = 0, fbH = 0;
  glfwGetFramebufferSize(window, &fbW, &fbH);
  int wx = 0, wy = 0;
  glfwGetWindowPos(window, &wx, &wy);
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
  if (!ImGui::GetIO().WantCaptureKeyboard) {
    for (const int key : g_keyPresses) {
      if (key == GLFW_KEY_TAB) uiHidden = !uiHidden;
      if (key == GLFW_KEY_ESCAPE && fullscreenMonitor >= 0) setFullscreen(-1);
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
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(0, 0, 0, 0);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  glFinish();
  windowMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  layout.flush();
  glfwSwapBuffers(window);
  frameTimes[std::size_t(frameTimeAt)] = float(dt * 1000.0);
  frameTimeAt = (frameTimeAt + 1) % int(frameTimes.size());
  ++frameNumber;
}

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
      last = std::chrono::steady_clock::now();
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    const double dt = std::chrono::duration<double>(now - last).count();
    last = now;
    frame(dt);
    if (opt.bench > 0) {
      if (frameNumber > 10) {  // after shaders and caches are built
        pluginSum += pluginMs;
        windowSum += windowMs;
        ++measured;
      }
      if (measured >= opt.bench) break;
    } else if (opt.maxFps > 0.0) {
      const auto due = now + std::chrono::duration<double>(1.0 / opt.maxFps);
      std::this_thread::sleep_until(due);
    }
  }
  if (opt.bench > 0 && measured > 0) {
    const double p = pluginSum / measured, w = windowSum / measured;
    std::printf("bench %dx%d, %d frames: plugin %.2f ms, window (interface and display) %.2f ms = %.1f %% of the plugin's frame\n",
                frames.w, frames.h, measured, p, w, 100.0 * w / p);
  }
  if (recorder) toggleRecording();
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

}  // namespace live
