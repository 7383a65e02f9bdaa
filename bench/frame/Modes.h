// The modes of orv_frame_bench, one file each; FrameBench.cpp reads the
// command line and runs one. Each returns the program's exit code.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/HeadlessHost.h"

namespace bench {

// Start-up, then frame time against the yardstick per size and variant (FrameTable.cpp).
int runFrameTable(const host::PluginLibrary& lib, int frames, int sizes, int variants);

// --renders / --compare: every style's picture after a few frames, for a
// before/after comparison of two builds or drivers (Renders.cpp).
struct RenderOptions {
  std::vector<int> cases;  // indices into the case list; empty: all
  int frames = 0;          // 0: 24, and 40 with debris
  // A number set on every case after its own settings.
  std::vector<std::pair<std::string, float>> params;
  // A case fails with more than `pixels` pixels beyond tolerance/255 in any
  // channel, or any channel beyond cap/255. -1: the old verdict (1/255).
  int tolerance = -1, pixels = 0, cap = 255;
  // Cell borders fall elsewhere at another size.
  int width = 160, height = 90;
};
int renderCaseCount();
int dumpRenders(const host::PluginLibrary& lib, const std::string& path, const RenderOptions& options);
int compareRenders(const std::string& a, const std::string& b, const RenderOptions& options);

// Per pass, from the plugin's pass timing, for three settings (PassTable.cpp).
int runPassTable(const host::PluginLibrary& lib, int w, int h, int frames);

// --fields / --fields-compare: the analysis fields' stored values, hashed per
// frame; --clip / --clip-compare: a clip's pictures (FieldComparisons.cpp).
int dumpFields(const host::PluginLibrary& lib, const std::string& path, int frames);
int compareFields(const std::string& a, const std::string& b);
int dumpClip(const host::PluginLibrary& lib, const std::string& path, int frames, int w, int h,
             const std::vector<std::string>& options);
int compareClips(const std::string& a, const std::string& b);

// A long show of Digital debris (DebrisShow.cpp).
int runDebrisShow(const host::PluginLibrary& lib, int frames, int w, int h, int block,
                  const std::vector<std::string>& settings);

// Two builds frame for frame in one process (Alternate.cpp).
int runAlternating(const host::PluginLibrary& a, const host::PluginLibrary& b, int w, int h, int pairs);

// Steady frames for callgrind's instruction count (InstructionFrames.cpp).
int runInstructionFrames(const host::PluginLibrary& lib, int n, int w, int h);

// A live show's settings changes: builds, waits and frame spikes (SettingsChanges.cpp).
int runChanges(const host::PluginLibrary& lib);

// Where steady-state allocations come from (AllocationTrace.cpp).
int traceSteadyAllocations(const host::PluginLibrary& lib);

}  // namespace bench
