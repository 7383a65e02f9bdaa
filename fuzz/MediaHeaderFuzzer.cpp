// libFuzzer targets for the input readers. Built twice: the image target
// (the first byte picks PNG or JPEG, decoded from memory; the rest is the
// file) and, with ORV_FUZZ_VIDEO, the video target (the first byte picks the
// container: Y4M, Matroska, MOV/MP4 or AVI; the rest is the file, read from
// memory by that demuxer with no probing, then up to two frames decoded and
// converted). The size limit is set low (4 Ki pixels), so a file that
// declares more must be refused from its header. Traps when a read succeeds
// with a picture that breaks the limit or does not match its size, or fails
// silently.
#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/ImageIO.h"
#include "tools/Media.h"
#include "tools/VideoIO.h"

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "FINDING: %s\n", what);
  std::fflush(stderr);
  __builtin_trap();
}

constexpr long long kLimit = 1 << 12;

void checkPicture(const imageio::Image& image) {
  if (image.width <= 0 || image.height <= 0) finding("a picture without a size");
  if ((long long)image.width * image.height > kLimit) finding("a picture beyond the size limit");
  if (image.rgba.size() != std::size_t(image.width) * std::size_t(image.height) * 4) finding("pixels and size differ");
}

// Probing every demuxer would cost more than the read itself.
constexpr const char* kDemuxers[] = {"yuv4mpegpipe", "matroska", "mov", "avi"};

void readVideo(const std::uint8_t* data, std::size_t size) {
  const char* demuxer = kDemuxers[data[0] % (sizeof kDemuxers / sizeof *kDemuxers)];
  std::string error;
  if (auto source = media::openVideoMemory(data + 1, size - 1, demuxer, "fuzz.video", error)) {
    if ((long long)source->width() * source->height() > kLimit) finding("a video beyond the size limit opened");
    media::Frame frame;
    for (int k = 0; k < 2 && source->read(frame, error); ++k) checkPicture(frame);
  } else if (error.empty()) {
    finding("a video refused without a message");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  imageio::setMaxInputPixels(kLimit);
  imageio::Image image;
  std::string error;
#ifdef ORV_FUZZ_VIDEO
  (void)image;
  readVideo(data, size);
#else
  const bool png = data[0] % 2 == 0;
  const bool ok = png ? imageio::decodePNG(data + 1, size - 1, "fuzz.png", image, &error)
                      : imageio::decodeJPEG(data + 1, size - 1, "fuzz.jpg", image, &error);
  if (ok)
    checkPicture(image);
  else if (error.empty())
    finding("a picture refused without a message");
#endif
  return 0;
}
