// Still images in and out (PNG through libpng). Pixels are RGBA floats 0..1,
// 4 per pixel, row 0 = the bottom row (GL order); PNG stores straight alpha,
// our pictures are premultiplied, so the conversion happens here.
#pragma once
#include <string>
#include <vector>

namespace imageio {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<float> rgba;  // premultiplied
};

// Writes 8-bit RGBA; `premultiplied` pictures are un-premultiplied first.
bool writePNG(const std::string& path, const Image& image, bool premultiplied = true, std::string* error = nullptr);
// Reads any PNG as premultiplied RGBA.
bool readPNG(const std::string& path, Image& image, std::string* error = nullptr);

}  // namespace imageio
