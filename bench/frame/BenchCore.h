// What every mode of orv_frame_bench shares: the plugin's instances, the
// host's input pictures, and the clock.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/HeadlessHost.h"

namespace bench {

// A colourful background with an opaque disc that moves each frame, so the
// mask, motion, physics and debris all have work.
std::vector<float> picture(int w, int h, int frame);

// The host's input textures, one per picture, handed out in turn.
class Inputs {
 public:
  using Picture = std::function<std::vector<float>(int w, int h, int index)>;
  // `count` pictures; the default is `picture` at every seventh frame.
  Inputs(int w, int h, int count, const Picture& make = {});
  ~Inputs();
  Inputs(const Inputs&) = delete;
  Inputs& operator=(const Inputs&) = delete;
  const host::InputTexture& operator[](int frame) const { return textures[std::size_t(frame) % textures.size()]; }
  int count() const { return int(textures.size()); }

 private:
  std::vector<host::InputTexture> textures;
};

// The glass styles by their labels.
inline constexpr const char* kStyles[] = {"Fluted V", "Fluted H",  "Blocks", "Pixel",
                                          "Diamond",  "Lens Dots", "Wave",   "Hex"};

// An instance at w x h, or null after saying why on standard error.
std::unique_ptr<host::PluginInstance> makeInstance(const host::PluginLibrary& lib, int w, int h);

// `n` frames at 60 per second from host time `t`, unfinished; returns the host time after them.
double playFrames(host::PluginInstance& instance, const Inputs& inputs, const host::RenderTarget& target, int n,
                  double t);

// A file open for `mode`, or null after saying it cannot be opened.
using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
File openFile(const std::string& path, const char* mode);

double nowMs();
double percentile(std::vector<double> v, double q);

// "orv_frame_bench: MESSAGE" on standard error; returns 1.
int fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace bench
