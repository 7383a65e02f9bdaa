// orv_live's interface: the picture and the panels beside it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/GLErrors.h"
#include "imgui.h"
#include "tools/ParamSettings.h"
#include "tools/live/LiveApp.h"

namespace live {

namespace {

// The picture is premultiplied: shown with (1, 1 - a) blending, so over
// black it is exactly the colour the plugin wrote.
void premultipliedBlend(const ImDrawList*, const ImDrawCmd*) {
  // Runs inside ImGui's renderer as a draw callback. The blend it sets holds for the image
  // commands queued after it, until the ResetRenderState callback gives the backend its own
  // blending back.
  glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

// ImTextureID is an opaque pointer-sized value. The GL name is widened through intptr_t first so
// the cast is well formed, and the OpenGL3 backend binds it back as a texture name.
ImTextureID textureId(GLuint t) { return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(t)); }

}  // namespace

// Fits the frame into the area right of the panel: the smaller of the two ratios keeps the whole
// frame visible, and 1:1 mode uses scale 1. Example: a 640x360 frame in a 900x720 area scales by
// min(1.406, 2) = 1.406, giving 900x506 placed at py = floor((720 - 506) / 2) = 107.
void LiveApp::drawView(float x0, float y0, float x1, float y1) {
  ImDrawList* dl = ImGui::GetBackgroundDrawList();
  // At least 1 pixel each way, so a collapsed area still gives a positive scale.
  const float areaW = std::max(1.0f, x1 - x0), areaH = std::max(1.0f, y1 - y0);
  const float fw = float(frames.w), fh = float(frames.h);
  const float scale = oneToOne ? 1.0f : std::min(areaW / fw, areaH / fh);
  const float w = std::round(fw * scale), h = std::round(fh * scale);
  // Flooring puts the picture's corner on whole pixels.
  const float px = std::floor(x0 + (areaW - w) / 2), py = std::floor(y0 + (areaH - h) / 2);
  if (checker) {
    const float tile = 16.0f;
    // The last row and column of tiles overrun when the picture is not a multiple of 16 pixels, so
    // they are clipped to its edge.
    dl->PushClipRect(ImVec2(px, py), ImVec2(px + w, py + h), true);
    for (float y = py; y < py + h; y += tile)
      for (float x = px; x < px + w; x += tile) {
        // Tile column plus row, taken mod 2, alternates the shades. Column 1 of row 0 is dark, and
        // column 1 of row 1 is light.
        const bool dark = (int((x - px) / tile) + int((y - py) / tile)) % 2;
        dl->AddRectFilled(ImVec2(x, y), ImVec2(x + tile, y + tile), dark ? IM_COL32(102, 102, 102, 255) : IM_COL32(153, 153, 153, 255));
      }
    dl->PopClipRect();
  }
  dl->AddCallback(premultipliedBlend, nullptr);
  // GL textures have row 0 at the bottom.
  const GLuint out = frames.output ? frames.output->texture() : 0;
  // View 0 shows the output and view 1 the input. With no render target, `out` is 0 and no texture
  // is bound for the output.
  if (view == 0 || view == 1) {
    dl->AddImage(textureId(view == 0 ? out : frames.input.handle), ImVec2(px, py), ImVec2(px + w, py + h), ImVec2(0, 1), ImVec2(1, 0));
  } else {
    // The cut is placed at the same fraction in screen and in texture space, so the input's left
    // part and the output's right part join into one picture. Example: w 900 and split 0.5 give sx
    // = px + 450, with input u from 0 to 0.5 and output u from 0.5 to 1.
    const float sx = std::round(px + w * split);
    dl->AddImage(textureId(frames.input.handle), ImVec2(px, py), ImVec2(sx, py + h), ImVec2(0, 1), ImVec2(split, 0));
    dl->AddImage(textureId(out), ImVec2(sx, py), ImVec2(px + w, py + h), ImVec2(split, 1), ImVec2(1, 0));
  }
  // Queued after the images, so the checkerboard before them and the divider and text after them
  // keep ImGui's usual blending.
  dl->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
  if (view == 2) {
    const float sx = std::round(px + w * split);
    dl->AddLine(ImVec2(sx, py), ImVec2(sx, py + h), IM_COL32(255, 255, 255, 200), 2.0f);
    // A 6-pixel-wide band around the line, so scripted tests can aim a drag at it.
    layout.rect("divider", sx - 3, py, sx + 3, py + h);
    // The divider follows the mouse while dragged; the interface keeps its clicks.
    ImGuiIO& io = ImGui::GetIO();
    // A drag starts only on a fresh press within 8 pixels of the line and inside the picture's
    // height.
    if (!io.WantCaptureMouse && io.MouseClicked[0] && std::fabs(io.MousePos.x - sx) < 8 && io.MousePos.y >= py &&
        io.MousePos.y < py + h)
      draggingSplit = true;
    // Releasing the button ends the drag, whether or not the pointer is still over the picture.
    if (!io.MouseDown[0]) draggingSplit = false;
    // The split is the pointer's fraction of the picture width, clamped so that dragging past
    // either edge pins it at 0 or 1. Example: the pointer at px + 225 on a 900-wide picture gives
    // 0.25.
    if (draggingSplit) split = std::clamp((io.MousePos.x - px) / w, 0.0f, 1.0f);
    if (draggingSplit || std::fabs(io.MousePos.x - sx) < 8) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  }
  layout.rect("picture", px, py, px + w, py + h);
  // The status line sits at the bottom-left of the view area and hides together with the panel.
  if (!status.empty() && !uiHidden) dl->AddText(ImVec2(x0 + 8, y1 - 20), IM_COL32(255, 120, 100, 255), status.c_str());
}

// Shows what runs and how it loaded. Reload goes through loadPlugin(true), which leaves the
// running plugin in place if the new file fails.
void LiveApp::panelPlugin() {
  live::LoadedPlugin* p = slot.plugin();
  ImGui::TextWrapped("%s", pluginPath.c_str());
  if (p) {
    ImGui::Text("%s, %zu parameters", p->name.c_str(), p->params.size());
    layout.line("plugin " + p->name);
  } else {
    ImGui::TextColored(ImVec4(1, 0.5f, 0.4f, 1), "no plugin running");
  }
  // firstFrameMs keeps the previous load's figure until renderPlugin draws the first frame after a
  // successful load.
  ImGui::TextWrapped("loaded %d time(s), last in %.1f ms, first frame %.1f ms", slot.loads(), slot.lastLoadMs(), firstFrameMs);
  if (!status.empty()) ImGui::TextColored(ImVec4(1, 0.5f, 0.4f, 1), "%s", status.c_str());
  if (ImGui::Button("Reload")) loadPlugin(true);
  ImGui::SameLine();
  // The button is drawn before `p` is tested, so it shows even with no plugin and does nothing
  // then. Each reset goes through slot.set, so the defaults also become the kept values.
  if (ImGui::Button("Reset all") && p)
    for (const host::ParamInfo& info : p->params) slot.resetToDefault(info);
}

// Draws one widget per declared parameter, in the plugin's order. Each widget reads its value
// through slot.value and writes through slot.set, which fits the value and sends it to the running
// instance.
void LiveApp::panelParameters() {
  live::LoadedPlugin* p = slot.plugin();
  if (!p) return;
  char shown[160];
  // The plugin's groups as collapsible sections, as a host panel shows them:
  // consecutive parameters of one group share a section.
  const std::string* group = nullptr;
  // A parameter with no group after a named group starts an open run with no header.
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
    // Parameters in a collapsed section draw nothing, but their kept values still reach the
    // plugin.
    if (!groupOpen) continue;
    ImGui::PushID(int(info.index));
    const std::string label = render::shownName(info);
    if (ImGui::SmallButton("R")) slot.resetToDefault(info);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("reset to %s", formatValue(info.defaultValue).c_str());
    ImGui::SameLine();
    // Measured before the widget, so the layout rect below can leave out the label drawn to its
    // right.
    const float frameWidth = ImGui::CalcItemWidth();
    float v = slot.value(info);
    switch (info.type) {
      case FF_TYPE_BOOLEAN: {
        // Any stored value above 0.5 counts as checked. Toggling writes exactly 1 or 0.
        bool b = v > 0.5f;
        if (ImGui::Checkbox(label.c_str(), &b)) slot.set(info, b ? 1.0f : 0.0f);
        break;
      }
      case FF_TYPE_EVENT:
        if (ImGui::Button(label.c_str())) {
          slot.set(info, 1.0f);
          // Sent as 1 now and queued with 2 frames left. renderPlugin counts this down after each
          // FF_PROCESS_OPENGL and sends 0 when it reaches zero, so the plugin processes two frames
          // with the event set.
          eventsToRelease.emplace_back(info.index, 2);
        }
        break;
      case FF_TYPE_OPTION: {
        // Stays -1 when the value equals none of the options, and the combo then previews "?".
        // Values come through fitValue, so this happens only when the default itself is not among
        // the options.
        int current = -1;
        for (std::size_t i = 0; i < info.optionValues.size(); ++i)
          if (info.optionValues[i] == v) current = int(i);
        const char* preview = current >= 0 ? info.optionLabels[std::size_t(current)].c_str() : "?";
        if (ImGui::BeginCombo(label.c_str(), preview)) {
          for (std::size_t i = 0; i < info.optionLabels.size(); ++i) {
            if (ImGui::Selectable(info.optionLabels[i].c_str(), int(i) == current)) slot.set(info, info.optionValues[i]);
            // Recorded only while the list is open, one rect per option.
            layout.item("option " + info.name + "=" + info.optionLabels[i]);
          }
          ImGui::EndCombo();
        }
        break;
      }
      case FF_TYPE_TEXT:
      case FF_TYPE_FILE:
      case FF_TYPE_BUFFER:
        // These kinds get no widget. They are shown disabled, with their kind's name.
        ImGui::TextDisabled("%s (%s, not shown)", label.c_str(), render::kindName(info.type));
        break;
      default: {
        // The plugin's own text for the value, '%' doubled for the format.
        FFMixed r = p->library->callUInt(FF_GET_PARAMETER_DISPLAY, info.index, p->instance->id());
        std::size_t n = 0;
        if (!host::failedPointer(r)) {
          const char* text = static_cast<const char*>(r.PointerValue);
          // The copy stops after 64 plugin characters, or when fewer than three bytes remain, so a
          // doubled '%' plus the terminator always fit the 160-byte buffer. Example: "50%" becomes
          // "50%%", which the slider prints as "50%".
          for (std::size_t i = 0; i < 64 && text[i] && n + 2 < sizeof shown; ++i) {
            if (text[i] == '%') shown[n++] = '%';
            shown[n++] = text[i];
          }
        }
        shown[n] = 0;
        // A failed or empty display text falls back to "%.3f", the numeric value.
        if (n == 0) std::snprintf(shown, sizeof shown, "%%.3f");
        // The slider spans info.min to info.max as declared. slot.set fits the result into the
        // range again.
        if (ImGui::SliderFloat(label.c_str(), &v, info.min, info.max, shown)) slot.set(info, v);
        break;
      }
    }
    // Tests the widget just drawn for this parameter, so a right click on it resets it too.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) slot.resetToDefault(info);
    {
      // The widget's frame, without the label beside it.
      const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
      // For widgets narrower than the item width, such as a checkbox, the min keeps the item's own
      // right edge.
      layout.rect("param " + info.name, a.x, a.y, std::min(b.x, a.x + frameWidth), b.y);
    }
    ImGui::PopID();
  }
}

// Shows the input and lets another be opened. An entry starting with "v4l2:" or "lavfi:" is split
// at the first ':' into format and URL, as --device is. For example, "lavfi:testsrc=size=320x180"
// gives "lavfi" and "testsrc=size=320x180".
void LiveApp::panelInput() {
  ImGui::TextWrapped("%s", input.describe().c_str());
  if (!inputError.empty()) ImGui::TextColored(ImVec4(1, 0.5f, 0.4f, 1), "%s", inputError.c_str());
  ImGui::Text("frame %d, %.2f s, %dx%d", input.frameIndex(), input.playSeconds(), frames.w, frames.h);
  ImGui::Checkbox("pause input", &inputPaused);
  ImGui::SameLine();
  if (ImGui::Button("step")) inputStep = true;
  ImGui::SameLine();
  ImGui::Checkbox("loop", &loop);
  // ImGui edits the fixed 512-byte inputPath buffer in place.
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
  // Buttons are labelled by height. resizeFrames ignores a press at the current size.
  static const int kSizes[][2] = {{320, 180}, {640, 360}, {1280, 720}, {1920, 1080}};
  for (const auto& s : kSizes) {
    ImGui::SameLine();
    char name[32];
    std::snprintf(name, sizeof name, "%d", s[1]);
    if (ImGui::SmallButton(name)) resizeFrames(s[0], s[1]);
  }
}

// Edits the host clock and beat that renderPlugin sends each frame.
void LiveApp::panelClock() {
  ImGui::Checkbox("clock running", &clockRunning);
  ImGui::SameLine();
  ImGui::Checkbox("milliseconds", &msClock);
  float t = float(hostTime);
  // With equal bounds, ImGui leaves the drag unbounded. The double is overwritten only when the
  // drag changes, so frames without an edit keep its full precision.
  if (ImGui::DragFloat("time (s)", &t, 0.01f, 0.0f, 0.0f, "%.3f")) hostTime = t;  // a scrub
  if (ImGui::SmallButton("0")) hostTime = 0.0;
  float b = float(bpm);
  // "off" is shown while the tempo is 0, and a zero tempo sends no beat info.
  if (ImGui::DragFloat("BPM", &b, 0.5f, 0.0f, 400.0f, b > 0 ? "%.1f" : "off")) bpm = b;
  if (ImGui::Button("tap")) {
    const double now = glfwGetTime();
    // A gap longer than 2 seconds starts a new tap series.
    if (!taps.empty() && now - taps.back() > 2.0) taps.clear();
    taps.push_back(now);
    if (taps.size() > 5) taps.erase(taps.begin());
    // Intervals over elapsed time, using at most the last 5 taps. Example: taps at 0, 0.5, 1.0 and
    // 1.5 s give 60 × 3 / 1.5 = 120 BPM.
    if (taps.size() >= 2) bpm = 60.0 * double(taps.size() - 1) / (taps.back() - taps.front());
  }
  ImGui::SameLine();
  ImGui::SliderInt("beats/bar", &beatsPerBar, 1, 16);
  if (bpm > 0.0) {
    // Bars elapsed, from the same formula renderPlugin sends. Example: 3 s at 120 BPM is 6 beats,
    // which is 1.5 bars in 4, so the phase is 0.5.
    const double bars = hostTime * bpm / 60.0 / beatsPerBar;
    ImGui::ProgressBar(float(bars - std::floor(bars)), ImVec2(-1, 0), "bar phase");
  }
}

// The radio buttons write `view` directly, using the values drawView reads. The monitor buttons
// pass their index to setFullscreen.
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

// frameTimes is a ring and frameTimeAt is the next slot to be overwritten, which is the oldest
// entry. Reading from there walks oldest to newest, and i from 1 draws n - 1 segments.
void LiveApp::panelReadouts() {
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::Text("%.1f FPS, plugin %.2f ms, window %.2f ms", double(io.Framerate), pluginMs, windowMs);
  // The last 120 frame times, newest on the right, scaled to the slowest.
  const ImVec2 g0 = ImGui::GetCursorScreenPos();
  const float gw = ImGui::GetContentRegionAvail().x, gh = 50.0f;
  // Starting at 1 ms keeps an all-zero ring from dividing by zero.
  float slowest = 1.0f;
  for (float t : frameTimes) slowest = std::max(slowest, t);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(g0, ImVec2(g0.x + gw, g0.y + gh), ImGui::GetColorU32(ImGuiCol_FrameBg));
  const int n = int(frameTimes.size());
  for (int i = 1; i < n; ++i) {
    const float a = frameTimes[std::size_t((frameTimeAt + i - 1) % n)], b = frameTimes[std::size_t((frameTimeAt + i) % n)];
    // y = gh × (1 - t / slowest), so the slowest frame touches the top and 0 ms the bottom.
    // Example: 8 ms against a 16 ms top sits halfway.
    dl->AddLine(ImVec2(g0.x + gw * float(i - 1) / float(n - 1), g0.y + gh * (1.0f - a / slowest)),
                ImVec2(g0.x + gw * float(i) / float(n - 1), g0.y + gh * (1.0f - b / slowest)),
                ImGui::GetColorU32(ImGuiCol_PlotLines));
  }
  char scale[48];
  std::snprintf(scale, sizeof scale, "frame time, top %.0f ms", double(slowest));
  dl->AddText(ImVec2(g0.x + 4, g0.y + 2), ImGui::GetColorU32(ImGuiCol_Text), scale);
  // Lines on the draw list do not move the cursor, so this reserves the graph's space for the
  // widgets after it.
  ImGui::Dummy(ImVec2(gw, gh));
  ImGui::Checkbox("check host state", &checkState);
  // Both counts come from renderPlugin's before-and-after comparison. stateDiff holds only the
  // latest difference.
  if (stateFailures == 0) ImGui::Text("host state: handed back as found (%ld frames)", stateChecks);
  else ImGui::TextColored(ImVec4(1, 0.5f, 0.4f, 1), "host state changed in %ld of %ld frames:\n%s", stateFailures, stateChecks, stateDiff.c_str());
  const auto& cases = host::hostStateCases();
  if (ImGui::BeginCombo("host state", cases[std::size_t(hostCase)].name)) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      if (ImGui::Selectable(cases[i].name, int(i) == hostCase)) {
        hostCase = int(i);
        // Dropping the setter makes renderPlugin build one for the newly chosen case on its next
        // frame.
        bent.reset();
      }
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", cases[i].description);
    }
    ImGui::EndCombo();
  }
  // `bent` exists only once renderPlugin has built it for a case other than 0.
  if (bent && !bent->available()) ImGui::TextDisabled("this GL cannot set that case");
  ImGui::Text("GL errors: %lu", host::glErrorCount());
  for (const std::string& e : glErrorReports()) ImGui::TextWrapped("%s", e.c_str());
  if (frameRefused) ImGui::TextColored(ImVec4(1, 0.5f, 0.4f, 1), "the plugin refused the frame");
  ImGui::Text("plugin log:");
  ImGui::BeginChild("log", ImVec2(0, 90), true);
  for (const std::string& l : logLines) ImGui::TextWrapped("%s", l.c_str());
  ImGui::EndChild();
}

// Preset files go to outDir joined with the typed name. An absolute name replaces outDir, by
// std::filesystem's join rule.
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
    // The stream's state after the write reports a failed open as well as a failed write.
    presetMessage = out ? "saved " + path : "cannot write " + path;
    say(presetMessage);
  }
  layout.item("button save-preset");
  ImGui::SameLine();
  // Values that parse are applied even if other lines are refused. presetMessage reports the
  // refused count.
  if (ImGui::Button("load preset")) loadPreset((std::filesystem::path(opt.outDir) / presetPath).string(), presetMessage);
  if (!presetMessage.empty()) ImGui::TextWrapped("%s", presetMessage.c_str());
  if (ImGui::Button("copy as orv_render command")) {
    lastCommand = orvRenderCommand();
    // The command also writes the current input frame as a PNG, which it names.
    glfwSetClipboardString(window, lastCommand.c_str());
    say("command: " + lastCommand);
  }
  layout.item("button copy-command");
  if (!lastCommand.empty()) ImGui::TextWrapped("%s", lastCommand.c_str());
}

// Lays out the fixed side panel, then the picture. The panel takes the smaller of 380 pixels and
// 45% of the framebuffer width, or nothing when hidden, and drawView starts where it ends.
void LiveApp::drawUi() {
  int fbW = 0, fbH = 0;
  glfwGetFramebufferSize(window, &fbW, &fbH);
  const float panelW = uiHidden ? 0.0f : std::min(380.0f, float(fbW) * 0.45f);
  if (!uiHidden) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(panelW, float(fbH)));
    ImGui::Begin("orv_live", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse);
    // A negative width leaves 130 pixels at the right for each widget's label.
    ImGui::PushItemWidth(-130);
    panelPlugin();
    // One tab at a time, so a plugin's whole parameter list fits beside the picture.
    if (ImGui::BeginTabBar("tabs")) {
      // A table of member-function pointers, so each tab is drawn the same way and only the open
      // one is run.
      const struct {
        const char* name;
        void (LiveApp::*draw)();
      } tabs[] = {{"Parameters", &LiveApp::panelParameters}, {"Input", &LiveApp::panelInput},
                  {"Clock", &LiveApp::panelClock},           {"View", &LiveApp::panelView},
                  {"Readouts", &LiveApp::panelReadouts},     {"Keep", &LiveApp::panelKeep}};
      for (const auto& tab : tabs) {
        const bool open = ImGui::BeginTabItem(tab.name);
        // Recorded for every tab header, open or not, so tests can click a closed tab.
        layout.item(std::string("tab ") + tab.name);
        if (open) {
          ImGui::BeginChild("tab");
          // The child is its own window with its own item-width stack, so the width is pushed
          // again inside it.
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

}  // namespace live
