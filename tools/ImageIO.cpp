#include "tools/ImageIO.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace imageio {

bool writePNG(const std::string& path, const Image& image, bool premultiplied, std::string* error) {
  std::FILE* fp = std::fopen(path.c_str(), "wb");
  if (!fp) {
    if (error) *error = "cannot open " + path + " for writing: " + std::strerror(errno);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_byte> row(std::size_t(image.width) * 4);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(fp);
    if (error) *error = "libpng failed writing " + path;
    return false;
  }
  png_init_io(png, fp);
  png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = image.height - 1; y >= 0; --y) {  // PNG rows run top to bottom
    const float* src = &image.rgba[std::size_t(y) * std::size_t(image.width) * 4];
    for (int x = 0; x < image.width; ++x) {
      const float a = std::clamp(src[x * 4 + 3], 0.0f, 1.0f);
      for (int c = 0; c < 3; ++c) {
        float v = src[x * 4 + c];
        if (premultiplied) v = a > 1e-4f ? v / a : 0.0f;
        row[std::size_t(x) * 4 + std::size_t(c)] = png_byte(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
      }
      row[std::size_t(x) * 4 + 3] = png_byte(a * 255.0f + 0.5f);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fclose(fp) != 0) {
    if (error) *error = "cannot finish writing " + path;
    return false;
  }
  return true;
}

bool readPNG(const std::string& path, Image& image, std::string* error) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) {
    if (error) *error = "cannot read " + path + ": " + img.message;
    return false;
  }
  img.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> buffer(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, buffer.data(), 0, nullptr)) {
    if (error) *error = "cannot decode " + path + ": " + img.message;
    png_image_free(&img);
    return false;
  }
  image.width = int(img.width);
  image.height = int(img.height);
  image.rgba.assign(std::size_t(image.width) * std::size_t(image.height) * 4, 0.0f);
  for (int y = 0; y < image.height; ++y) {
    const png_byte* src = &buffer[std::size_t(image.height - 1 - y) * std::size_t(image.width) * 4];
    float* dst = &image.rgba[std::size_t(y) * std::size_t(image.width) * 4];
    for (int x = 0; x < image.width; ++x) {
      const float a = src[x * 4 + 3] / 255.0f;
      for (int c = 0; c < 3; ++c) dst[x * 4 + c] = src[x * 4 + c] / 255.0f * a;
      dst[x * 4 + 3] = a;
    }
  }
  return true;
}

}  // namespace imageio
