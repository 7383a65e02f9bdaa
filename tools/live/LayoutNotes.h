// Where orv_live's widgets are, written for scripted tests.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

#include "imgui.h"

namespace live {

// Where things are on screen, for scripted tests: one "name x y w h" line
// each, rewritten when anything moved.
class LayoutNotes {
 public:
  explicit LayoutNotes(std::string path) : file(std::move(path)) {}
  bool on() const { return !file.empty(); }
  void rect(const std::string& name, float x0, float y0, float x1, float y1) {
    if (!on()) return;
    char line[64];
    std::snprintf(line, sizeof line, " %d %d %d %d\n", int(std::lround(x0)), int(std::lround(y0)),
                  int(std::lround(x1 - x0)), int(std::lround(y1 - y0)));
    text += name;
    text += line;
  }
  void item(const std::string& name) {
    if (!on()) return;
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    rect(name, a.x, a.y, b.x, b.y);
  }
  void line(const std::string& l) {
    if (on()) text += l + "\n";
  }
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

}  // namespace live
