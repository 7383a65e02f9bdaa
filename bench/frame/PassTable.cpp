// --passes [W H [FRAMES]]: per pass of the plugin's own GPU timing, for Full
// Frame, Person and Motion_Mode=Motion side by side.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "bench/frame/BenchCore.h"
#include "bench/frame/Modes.h"
#include "bench/frame/PassTimes.h"

namespace bench {

// Per pass (the plugin's FX_PASS_TIMES "pass ms:" line) for Full Frame, Person
// and Motion_Mode=Motion, each held `frames` frames after a warm-up, all in one run.
int runPassTable(const host::PluginLibrary& lib, int w, int h, int frames) {
  // Each column's configure runs once on a fresh instance before its warm-up; full frame keeps the
  // defaults.
  struct Column {
    const char* name;
    void (*configure)(host::PluginInstance&);
  };
  const Column columns[] = {
      {"full frame", [](host::PluginInstance&) {}},
      {"person", [](host::PluginInstance& i) { i.setOption("Scope", "Person"); }},
      {"motion", [](host::PluginInstance& i) { i.setOption("Motion_Mode", "Motion"); }},
  };
  std::string error;
  auto target = host::RenderTarget::create(w, h, GL_RGBA8);
  const Inputs inputs(w, h, 8);
  std::vector<std::string> names;
  // ms[c][i] is column c's mean for names[i]; every column grows together, so a pass one column
  // never reports reads 0 there.
  std::vector<std::vector<double>> ms(std::size(columns));
  std::vector<std::vector<double>> sections(std::size(columns));
  std::vector<double> frameMs(std::size(columns));
  // From here until restore(), standard error goes into the pipe, so the error path restores it
  // before fail prints.
  PassTimes capture;
  for (std::size_t c = 0; c < std::size(columns); ++c) {
    auto inst = host::PluginInstance::create(lib, w, h, &error);
    if (!inst) {
      capture.restore();
      return fail("%s", error.c_str());
    }
    columns[c].configure(*inst);
    // The warm-up's end time carries on into the timed loop, and clear drops the reports printed
    // during warm-up.
    double t = playFrames(*inst, inputs, *target, 30, 0.0);
    glFinish();
    capture.clear();
    // Whole reports only: the plugin prints a mean every 30 frames.
    std::vector<std::pair<std::string, double>> sum;
    std::vector<double> sec(8, 0.0);
    const double t0 = nowMs();
    for (int f = 0; f < frames; ++f, t += 1.0 / 60.0) {
      inst->setTime(t);
      inst->process(&inputs[f], *target);
      glFinish();
      // After every 30th frame the last report is read and the capture cleared, so each report is
      // summed once; frames past the last multiple of 30 are timed but never reported.
      if ((f + 1) % 30 == 0) {
        for (const auto& [name, v] : capture.lastPasses()) {
          auto it = std::find_if(sum.begin(), sum.end(), [&](const auto& p) { return p.first == name; });
          if (it == sum.end())
            sum.emplace_back(name, v);
          else
            it->second += v;
        }
        const std::vector<double> l = capture.lastLine();
        for (int k = 0; k < 8; ++k) sec[std::size_t(k)] += l[std::size_t(k)];
        capture.clear();
      }
    }
    frameMs[c] = (nowMs() - t0) / frames;
    // Integer division: 100 frames give 3 reports, so each sum divides by 3.
    const double reports = frames / 30;
    for (const auto& [name, v] : sum) {
      auto it = std::find(names.begin(), names.end(), name);
      // A pass first seen in this column gets a new row, with a zero slot in every column.
      if (it == names.end()) {
        names.push_back(name);
        for (auto& col : ms) col.push_back(0.0);
        it = names.end() - 1;
      }
      ms[c][std::size_t(it - names.begin())] = v / reports;
    }
    for (double& v : sec) v /= reports;
    sections[c] = sec;
  }
  capture.restore();
  std::printf("per pass at %dx%d, mean of %d frames each (ms, plugin GPU timestamps)\n", w, h, frames);
  std::printf("%-24s", "pass");
  for (const Column& col : columns) std::printf(" %11s", col.name);
  std::printf("\n");
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::printf("%-24s", names[i].c_str());
    for (std::size_t c = 0; c < std::size(columns); ++c) std::printf(" %11.2f", ms[c][i]);
    std::printf("\n");
  }
  const char* sectionNames[] = {"stab", "fields", "hist", "pre", "state", "main", "blit", "debris"};
  // Only stab, fields, main and debris get rows; the other sections print nothing.
  for (int k : {0, 1, 5, 7}) {
    std::printf("%-24s", (std::string("section ") + sectionNames[k]).c_str());
    for (std::size_t c = 0; c < std::size(columns); ++c) std::printf(" %11.2f", sections[c][std::size_t(k)]);
    std::printf("\n");
  }
  std::printf("%-24s", "fields / main");
  // Fields as a fraction of main, e.g. 0.3 ms over 1.2 ms prints 0.250.
  for (std::size_t c = 0; c < std::size(columns); ++c) std::printf(" %11.3f", sections[c][1] / sections[c][5]);
  std::printf("\n%-24s", "frame (wall)");
  for (std::size_t c = 0; c < std::size(columns); ++c) std::printf(" %11.2f", frameMs[c]);
  std::printf("\n");
  return 0;
}

}  // namespace bench
