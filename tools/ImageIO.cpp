/*
 * Reads and writes PNG and JPEG stills, converting between the files' 8-bit rows, which run top
 * first, and the in-memory premultiplied float RGBA picture, whose row 0 is the bottom. A path
 * reader loads the whole file with readFile and hands the bytes to a decode function, which checks
 * the header's declared size against the process-wide pixel limit through checkDeclaredSize before
 * it allocates the full picture. Both libraries report fatal errors by longjmp, so each read and
 * write first sets a jump point that frees the library state, closes any open file and fills the
 * error message. readImage and writeImage pick the codec from a Format that formatOf derives from
 * the file name.
 */
#include "tools/ImageIO.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace imageio {

bool writePNG(const std::string& path, const Image& image, bool premultiplied, std::string* error) {
  std::FILE* fp = std::fopen(path.c_str(), "wb");
  if (!fp) {
    if (error) *error = "cannot open " + path + " for writing: " + std::strerror(errno);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // One output row, 4 bytes per pixel, reused for every row; it is created before setjmp so the
  // error path never sees it half-made.
  std::vector<png_byte> row(std::size_t(image.width) * 4);
  // libpng longjmps here on any failure after this point; both structs are destroyed and the file
  // closed, but whatever was already written stays at path.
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
      // Alpha is clamped first so the division below always divides by a value in [0, 1].
      const float a = unitClamp(src[x * 4 + 3]);
      for (int c = 0; c < 3; ++c) {
        float v = src[x * 4 + c];
        // Un-premultiplies: a stored 0.25 with alpha 0.5 becomes 0.5, written as byte 128.
        // Near-zero alpha gives black rather than a huge quotient.
        if (premultiplied) v = a > 1e-4f ? v / a : 0.0f;
        row[std::size_t(x) * 4 + std::size_t(c)] = unitToByte(v);
      }
      row[std::size_t(x) * 4 + 3] = unitToByte(a);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may only fail to reach the disk at close, so a failed fclose also fails the
  // write.
  if (std::fclose(fp) != 0) {
    if (error) *error = "cannot finish writing " + path;
    return false;
  }
  return true;
}

namespace {

// Read by every checkDeclaredSize call; setMaxInputPixels changes it for all later reads in the
// process.
long long g_maxInputPixels = kDefaultMaxInputPixels;

// The whole file: the decoders read from memory, so the fuzzer drives the same code.
bool readFile(const std::string& path, std::vector<unsigned char>& bytes, std::string* error) {
  std::FILE* fp = std::fopen(path.c_str(), "rb");
  if (!fp) {
    if (error) *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  // Chunks are appended until fread returns 0, which happens both at the end and on an error;
  // ferror then tells the two apart.
  bytes.clear();
  unsigned char chunk[65536];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, fp)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  const bool failed = std::ferror(fp) != 0;
  std::fclose(fp);
  if (failed && error) *error = "cannot read " + path;
  return !failed;
}

}  // namespace

void setMaxInputPixels(long long pixels) { g_maxInputPixels = pixels; }
long long maxInputPixels() { return g_maxInputPixels; }

std::string checkDeclaredSize(const std::string& what, long long width, long long height) {
  // Zero or negative sizes are refused too, which also keeps the division below from dividing by
  // zero.
  if (width <= 0 || height <= 0)
    return what + " declares no picture (" + std::to_string(width) + "x" + std::to_string(height) + ")";
  // Divides instead of multiplying so huge declared sizes cannot overflow: with the default
  // 67108864, a height of 100000 allows 671 columns, so 100000 x 100000 is refused and the message
  // reports 64 Mi pixels.
  if (width > g_maxInputPixels / height)
    return what + " declares " + std::to_string(width) + "x" + std::to_string(height) + " pixels, more than the " +
           std::to_string(g_maxInputPixels / (1 << 20)) +
           " Mi pixels an input may have (--max-input-megapixels raises it)";
  return {};
}

bool readPNG(const std::string& path, Image& image, std::string* error) {
  std::vector<unsigned char> bytes;
  return readFile(path, bytes, error) && decodePNG(bytes.data(), bytes.size(), path, image, error);
}

bool decodePNG(const void* data, std::size_t size, const std::string& name, Image& image, std::string* error) {
  png_image img;
  // The simplified libpng API needs a zeroed struct with its version set before begin_read.
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, data, size)) {
    if (error) *error = "cannot read " + name + ": " + img.message;
    return false;
  }
  // Only the header is read so far.
  if (std::string refused = checkDeclaredSize(name, img.width, img.height); !refused.empty()) {
    png_image_free(&img);
    if (error) *error = refused;
    return false;
  }
  // Asking for RGBA makes libpng expand grey, palette and 16-bit files into 8-bit RGBA, so the
  // loop below handles one layout only.
  img.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> buffer(PNG_IMAGE_SIZE(img));
  // A row stride of 0 means packed rows, matching the PNG_IMAGE_SIZE buffer.
  if (!png_image_finish_read(&img, nullptr, buffer.data(), 0, nullptr)) {
    if (error) *error = "cannot decode " + name + ": " + img.message;
    png_image_free(&img);
    return false;
  }
  image.width = int(img.width);
  image.height = int(img.height);
  image.rgba.assign(std::size_t(image.width) * std::size_t(image.height) * 4, 0.0f);
  for (int y = 0; y < image.height; ++y) {
    // File row height-1-y becomes picture row y, turning top-first rows into bottom-first.
    const png_byte* src = &buffer[std::size_t(image.height - 1 - y) * std::size_t(image.width) * 4];
    float* dst = &image.rgba[std::size_t(y) * std::size_t(image.width) * 4];
    for (int x = 0; x < image.width; ++x) {
      const float a = src[x * 4 + 3] / 255.0f;
      // Premultiplies: a byte 255 colour with alpha byte 128 becomes about 0.502.
      for (int c = 0; c < 3; ++c) dst[x * 4 + c] = src[x * 4 + c] / 255.0f * a;
      dst[x * 4 + 3] = a;
    }
  }
  return true;
}

namespace {

// libjpeg reports fatal errors through a callback that must not return.
struct JpegError {
  // The first member, so the jpeg_error_mgr pointer libjpeg holds can be cast back to the whole
  // JpegError in jpegErrorExit.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  std::string refused;  // a declared size beyond the limit
};

void jpegErrorExit(j_common_ptr info) {
  auto* err = reinterpret_cast<JpegError*>(info->err);
  // The message is formatted before the jump, while the library state it describes still exists.
  info->err->format_message(info, err->message);
  std::longjmp(err->jump, 1);
}

// libjpeg only warns about corrupt or missing data and fills in grey; a cut
// file must fail instead of rendering.
void jpegWarningIsError(j_common_ptr info, int level) {
  // A level of -1 is a warning and fails the decode like a fatal error; levels 0 and above are
  // trace messages and are ignored.
  if (level < 0) jpegErrorExit(info);
}

}  // namespace

bool readJPEG(const std::string& path, Image& image, std::string* error) {
  std::vector<unsigned char> bytes;
  return readFile(path, bytes, error) && decodeJPEG(bytes.data(), bytes.size(), path, image, error);
}

bool decodeJPEG(const void* data, std::size_t size, const std::string& name, Image& image, std::string* error) {
  jpeg_decompress_struct info{};
  JpegError err{};
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  err.mgr.emit_message = jpegWarningIsError;
  std::vector<unsigned char> pixels;
  // Shared exit for libjpeg errors and for the size refusal below; a set `refused` wins over the
  // library message.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    if (error) *error = err.refused.empty() ? "cannot decode " + name + ": " + err.message : err.refused;
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, static_cast<const unsigned char*>(data), static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  err.refused = checkDeclaredSize(name, info.image_width, info.image_height);
  // Jumping to the same exit frees the decompressor the same way as a library error does.
  if (!err.refused.empty()) std::longjmp(err.jump, 1);
  // CMYK stays CMYK (libjpeg cannot convert it); everything else comes out RGB.
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&info);
  // Three components for RGB output, four for CMYK; grey input is expanded to RGB by the requested
  // colour space.
  const int w = int(info.output_width), h = int(info.output_height), n = info.output_components;
  pixels.resize(std::size_t(w) * std::size_t(h) * std::size_t(n));
  // One scanline per call, each stored at its own row index, so rows keep the file's top-first
  // order until the flip below.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = &pixels[std::size_t(info.output_scanline) * std::size_t(w) * std::size_t(n)];
    jpeg_read_scanlines(&info, &row, 1);
  }
  // Adobe writes CMYK JPEGs inverted; that is the common kind.
  const bool inverted = cmyk && info.saw_Adobe_marker;
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);

  image.width = w;
  image.height = h;
  // Filled with 1.0 so alpha stays opaque; the loop writes only the three colour channels.
  image.rgba.assign(std::size_t(w) * std::size_t(h) * 4, 1.0f);
  for (int y = 0; y < h; ++y) {
    const unsigned char* src = &pixels[std::size_t(h - 1 - y) * std::size_t(w) * std::size_t(n)];
    float* dst = &image.rgba[std::size_t(y) * std::size_t(w) * 4];
    for (int x = 0; x < w; ++x, src += n, dst += 4) {
      if (cmyk) {
        float c[4];
        // Both forms end as the complement of ink; colour is then that complement times the black
        // complement, so inverted C byte 255 with K byte 128 gives a red of about 0.502.
        for (int i = 0; i < 4; ++i) c[i] = (inverted ? src[i] : 255 - src[i]) / 255.0f;  // c := 1 - ink
        for (int i = 0; i < 3; ++i) dst[i] = c[i] * c[3];
      } else {
        for (int i = 0; i < 3; ++i) dst[i] = src[i] / 255.0f;
      }
    }
  }
  return true;
}

bool writeJPEG(const std::string& path, const Image& image, int quality, std::string* error) {
  std::FILE* fp = std::fopen(path.c_str(), "wb");
  if (!fp) {
    if (error) *error = "cannot open " + path + " for writing: " + std::strerror(errno);
    return false;
  }
  jpeg_compress_struct info{};
  JpegError err{};
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  // RGB only, 3 bytes per pixel; alpha is dropped and colours are written as stored, i.e. over
  // black.
  std::vector<JSAMPLE> row(std::size_t(image.width) * 3);
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&info);
    std::fclose(fp);
    if (error) *error = "libjpeg failed writing " + path + ": " + err.message;
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, fp);
  info.image_width = JDIMENSION(image.width);
  info.image_height = JDIMENSION(image.height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  // Out-of-range qualities are pulled in: 0 becomes 1, 150 becomes 100.
  jpeg_set_quality(&info, std::clamp(quality, 1, 100), TRUE);
  jpeg_start_compress(&info, TRUE);
  for (int y = image.height - 1; y >= 0; --y) {  // JPEG rows run top to bottom
    const float* src = &image.rgba[std::size_t(y) * std::size_t(image.width) * 4];
    for (int x = 0; x < image.width; ++x)
      for (int c = 0; c < 3; ++c)
        row[std::size_t(x) * 3 + std::size_t(c)] = unitToByte(src[x * 4 + c]);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  if (std::fclose(fp) != 0) {
    if (error) *error = "cannot finish writing " + path;
    return false;
  }
  return true;
}

Format formatOf(const std::string& path) {
  const std::size_t dot = path.find_last_of('.');
  const std::size_t slash = path.find_last_of('/');
  // Only a dot after the last slash counts, so "out.v1/frame" is Unknown while "a.PNG" is PNG
  // after lowering.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return Format::Unknown;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "png") return Format::PNG;
  if (ext == "jpg" || ext == "jpeg") return Format::JPEG;
  return Format::Unknown;
}

bool readImage(const std::string& path, Format format, Image& image, std::string* error) {
  switch (format) {
    case Format::PNG: return readPNG(path, image, error);
    case Format::JPEG: return readJPEG(path, image, error);
    case Format::Unknown: break;
  }
  if (error) *error = path + ": not a PNG or JPEG file name";
  return false;
}

bool writeImage(const std::string& path, Format format, const Image& image, int jpegQuality, std::string* error) {
  switch (format) {
    // Pictures are always premultiplied here, so the PNG writer always un-premultiplies.
    case Format::PNG: return writePNG(path, image, true, error);
    case Format::JPEG: return writeJPEG(path, image, jpegQuality, error);
    case Format::Unknown: break;
  }
  if (error) *error = path + ": not a PNG or JPEG file name";
  return false;
}

}  // namespace imageio
