#include "tools/Resample.h"

#include <algorithm>
#include <cmath>

namespace imageio {
namespace {

struct Tap {
  int index;
  float weight;
};

// For each output sample along one axis, the input samples and their weights.
std::vector<std::vector<Tap>> taps(int in, int out) {
  std::vector<std::vector<Tap>> all(static_cast<std::size_t>(out));
  const double scale = double(in) / double(out);
  const double radius = std::max(1.0, scale);
  for (int o = 0; o < out; ++o) {
    const double centre = (o + 0.5) * scale - 0.5;
    const int lo = int(std::ceil(centre - radius)), hi = int(std::floor(centre + radius));
    double sum = 0.0;
    auto& list = all[std::size_t(o)];
    for (int i = lo; i <= hi; ++i) {
      const double w = 1.0 - std::abs(i - centre) / radius;
      if (w <= 0.0) continue;
      list.push_back({std::clamp(i, 0, in - 1), float(w)});
      sum += w;
    }
    for (Tap& t : list) t.weight = float(t.weight / sum);
  }
  return all;
}

}  // namespace

Image resize(const Image& src, int width, int height) {
  if (src.width == width && src.height == height) return src;
  const auto tx = taps(src.width, width), ty = taps(src.height, height);
  std::vector<float> rows(std::size_t(width) * std::size_t(src.height) * 4, 0.0f);
  for (int y = 0; y < src.height; ++y)
    for (int x = 0; x < width; ++x) {
      float* d = &rows[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
      for (const Tap& t : tx[std::size_t(x)]) {
        const float* s = &src.rgba[(std::size_t(y) * std::size_t(src.width) + std::size_t(t.index)) * 4];
        for (int c = 0; c < 4; ++c) d[c] += t.weight * s[c];
      }
    }
  Image out{width, height, std::vector<float>(std::size_t(width) * std::size_t(height) * 4, 0.0f)};
  for (int y = 0; y < height; ++y)
    for (const Tap& t : ty[std::size_t(y)]) {
      const float* s = &rows[std::size_t(t.index) * std::size_t(width) * 4];
      float* d = &out.rgba[std::size_t(y) * std::size_t(width) * 4];
      for (std::size_t i = 0; i < std::size_t(width) * 4; ++i) d[i] += t.weight * s[i];
    }
  return out;
}

}  // namespace imageio
