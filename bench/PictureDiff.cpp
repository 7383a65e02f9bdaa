// orv_picture_diff: how far two files of RGBA8 pictures part, picture by
// picture (an `orv_frame_bench --renders` file holds one picture per case, a
// `--clip` file one per frame), in the figures a value-changing step is judged
// by, with the two pictures side by side.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench/FileContents.h"
#include "tools/CommandLine.h"
#include "tools/ImageIO.h"

namespace {

// Figures for one picture pair: `worst` is the largest difference of any channel over all pixels
// (0 to 255), and each pixel counts at most once in each count.
struct Diff {
  int worst = 0;
  std::size_t beyond2 = 0, beyond8 = 0;  // pixels with any channel beyond 2/255, 8/255
};

// Each pixel's figure is its largest absolute channel difference m, and the tests are strict. For
// example, (10,20,30,255) against (13,20,30,255) gives m = 3, which counts beyond 2 but not beyond
// 8. With zero pixels every figure stays 0.
Diff diffOf(const std::uint8_t* a, const std::uint8_t* b, std::size_t pixels) {
  Diff d;
  for (std::size_t p = 0; p < pixels; ++p) {
    int m = 0;
    for (int c = 0; c < 4; ++c) m = std::max(m, std::abs(int(a[p * 4 + c]) - int(b[p * 4 + c])));
    d.worst = std::max(d.worst, m);
    d.beyond2 += m > 2 ? 1 : 0;
    d.beyond8 += m > 8 ? 1 : 0;
  }
  return d;
}

// Before | after | the difference ×8 on grey, each pixel as it was stored.
bool writeSideBySide(const std::string& path, const std::uint8_t* a, const std::uint8_t* b, int w, int h) {
  imageio::Image out;
  // Three panels in one row, each w wide: before, after, difference.
  out.width = 3 * w;
  out.height = h;
  out.rgba.assign(std::size_t(out.width) * std::size_t(h) * 4, 0.0f);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Source rows run bottom up, so output row y reads source row h-1-y. This flips the picture
      // upright in the PNG.
      const std::size_t s = (std::size_t(h - 1 - y) * std::size_t(w) + std::size_t(x)) * 4;  // GL rows: bottom up
      for (int c = 0; c < 4; ++c) {
        const float va = a[s + c] / 255.0f, vb = b[s + c] / 255.0f;
        // Alpha in the difference panel is always opaque. Colour channels centre on grey 0.5, so a
        // difference of +4/255 gives about 0.625. A difference of about 16/255 either way already
        // reaches white or black.
        const float diff = c == 3 ? 1.0f : std::clamp(0.5f + 8.0f * (vb - va), 0.0f, 1.0f);
        const std::size_t row = std::size_t(y) * std::size_t(out.width);
        out.rgba[(row + std::size_t(x)) * 4 + std::size_t(c)] = va;
        out.rgba[(row + std::size_t(w + x)) * 4 + std::size_t(c)] = vb;
        out.rgba[(row + std::size_t(2 * w + x)) * 4 + std::size_t(c)] = diff;
      }
    }
  }
  return imageio::writePNG(path, out, true);
}

}  // namespace

int main(int argc, char** argv) {
  std::string fileA, fileB, pictures;
  int width = 0, height = 0;
  cli::CommandLine line("orv_picture_diff",
                        R"(How far two files of RGBA8 pictures of one size part, picture by picture:
the largest difference of any channel, and the pixels with a channel beyond
2/255 and beyond 8/255. With --pictures, each pair side by side (before,
after, the difference x8 on grey) as DIR/NNN.png.)");
  CLI::App& app = line.app();
  app.add_option("A", fileA, "the pictures before")->required();
  app.add_option("B", fileB, "the pictures after")->required();
  cli::addSize(app, "--size", width, height, 1, 16384, "the pictures' size")->required();
  app.add_option("--pictures", pictures, "write the side-by-side pictures into DIR")->type_name("DIR");
  if (std::optional<int> done = line.parse(argc, argv)) return *done;

  // An unreadable file becomes empty here and is then refused by the size check below.
  const std::string fileContentsA = bench::fileContents(fileA).value_or("");
  const std::string fileContentsB = bench::fileContents(fileB).value_or("");
  const auto* a = reinterpret_cast<const std::uint8_t*>(fileContentsA.data());
  const auto* b = reinterpret_cast<const std::uint8_t*>(fileContentsB.data());
  // Bytes per picture, four per pixel. For example, 32x12 gives 1536.
  const std::size_t pixels = std::size_t(width) * std::size_t(height), bytes = pixels * 4;
  // Refuses an empty A (and so an empty B of the same size), files of different sizes, and a
  // trailing partial picture. For example, 3072 bytes at 32x12 passes as two pictures, while 3000
  // bytes is refused.
  if (fileContentsA.empty() || fileContentsA.size() != fileContentsB.size() || fileContentsA.size() % bytes != 0)
    return line.reject("the files must hold the same whole number of " + std::to_string(width) + "x" +
                       std::to_string(height) + " RGBA8 pictures");
  const std::size_t count = fileContentsA.size() / bytes;
  std::error_code made;
  // `create_directories` returns false without an error when the directory already exists, so the
  // run is refused only when `made` holds an error.
  if (!pictures.empty() && !std::filesystem::create_directories(pictures, made) && made)
    return line.reject("cannot make " + pictures + ": " + made.message());
  std::printf("picture  max diff  beyond 2/255 (pixels, %%)  beyond 8/255 (pixels, %%)\n");
  double worstShare = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    const Diff d = diffOf(a + i * bytes, b + i * bytes, pixels);
    // Shares are percentages of one picture's pixels.
    const double share2 = 100.0 * double(d.beyond2) / double(pixels), share8 = 100.0 * double(d.beyond8) / double(pixels);
    worstShare = std::max(worstShare, share8);
    std::printf("%7zu  %8d  %10zu %8.3f %%  %10zu %8.4f %%\n", i, d.worst, d.beyond2, share2, d.beyond8, share8);
    if (!pictures.empty()) {
      char name[32];
      // Pictures are named with three digits, such as "/007.png". From 1000 on, the names just
      // grow longer.
      std::snprintf(name, sizeof name, "/%03zu.png", i);
      if (!writeSideBySide(pictures + name, a + i * bytes, b + i * bytes, width, height))
        return line.reject("cannot write " + pictures + name);
    }
  }
  // The largest beyond-8 share over all pictures, or 0 when there are none.
  std::printf("worst share beyond 8/255: %.4f %% of a picture's pixels\n", worstShare);
  return 0;
}
