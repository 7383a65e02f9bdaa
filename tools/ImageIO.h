// Still images in and out (PNG through libpng, JPEG through libjpeg). Pixels
// are RGBA floats 0..1, 4 per pixel, row 0 = the bottom row (GL order); PNG
// stores straight alpha, our pictures are premultiplied, so the conversion
// happens here. JPEG has no alpha: it reads as opaque and is written as the
// premultiplied colour, i.e. the picture over black.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace imageio {

// Clamps to [0, 1]; NaN (a broken pixel) becomes 0, never an undefined byte.
inline float unitClamp(float v) { return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f; }
// [0, 1] to 0..255, rounded.
inline std::uint8_t unitToByte(float v) { return std::uint8_t(unitClamp(v) * 255.0f + 0.5f); }

struct Image {
  int width = 0;
  int height = 0;
  std::vector<float> rgba;  // premultiplied
};

// Inputs are refused from their headers when they declare more pixels than
// this, before anything of that size is allocated: a few bytes can declare
// 100000 x 100000. 64 Mi pixels (8192 x 8192) by default; process-wide.
constexpr long long kDefaultMaxInputPixels = 64LL << 20;
void setMaxInputPixels(long long pixels);
long long maxInputPixels();
// Empty when width x height is within the limit, else the refusal for `what`.
std::string checkDeclaredSize(const std::string& what, long long width, long long height);

// Writes 8-bit RGBA; `premultiplied` pictures are un-premultiplied first.
bool writePNG(const std::string& path, const Image& image, bool premultiplied = true, std::string* error = nullptr);
// Reads any PNG as premultiplied RGBA. A damaged or cut file fails.
bool readPNG(const std::string& path, Image& image, std::string* error = nullptr);
// The same from bytes in memory; `name` is for messages.
bool decodePNG(const void* data, std::size_t size, const std::string& name, Image& image, std::string* error);

// Reads a baseline or progressive JPEG (grey, RGB or CMYK) as opaque RGBA. A
// damaged or cut file fails (libjpeg's warnings about corrupt data included).
bool readJPEG(const std::string& path, Image& image, std::string* error = nullptr);
bool decodeJPEG(const void* data, std::size_t size, const std::string& name, Image& image, std::string* error);
// Writes an 8-bit RGB JPEG of the premultiplied picture (over black); quality 1..100.
bool writeJPEG(const std::string& path, const Image& image, int quality = 92, std::string* error = nullptr);

enum class Format { Unknown, PNG, JPEG };
// By the file name's extension, case-insensitively: .png, .jpg, .jpeg.
Format formatOf(const std::string& path);
// Reads or writes in the given format (Unknown fails with a message).
bool readImage(const std::string& path, Format format, Image& image, std::string* error = nullptr);
bool writeImage(const std::string& path, Format format, const Image& image, int jpegQuality = 92,
                std::string* error = nullptr);

}  // namespace imageio
