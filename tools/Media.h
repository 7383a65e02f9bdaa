// Frames in and out for the renderer: a still (PNG, JPEG), a numbered image
// sequence ("shot_%04d.png" or "shot_####.png") or a video file (anything
// FFmpeg reads; written through FFmpeg's encoders). Frames are premultiplied
// RGBA floats with row 0 at the bottom, as the plugin sees them.
//
// A sink writes into temporary files beside its output and moves them into
// place only in commit(); a sink that is destroyed or aborted before that
// removes whatever it wrote, so a failed or interrupted render leaves no
// half-written output.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "tools/ImageIO.h"

namespace media {

using Frame = imageio::Image;

enum class Kind { Still, Sequence, Video };

// A numbered file name: prefix, number padded to `digits` (0 = no padding), suffix.
struct SequencePattern {
  std::string prefix, suffix;
  int digits = 0;
  std::string format(long number) const;
  // The number a file name carries, or -1 when it does not match the pattern.
  long match(const std::string& name) const;
};
// Recognises "%d", "%0Nd" or a run of N '#' in the file-name part of `path`.
bool parseSequencePattern(const std::string& path, SequencePattern& pattern);

// Sequence when the name is a pattern, still for .png/.jpg/.jpeg, otherwise video.
Kind kindOf(const std::string& path);

class Source {
 public:
  virtual ~Source() = default;
  int width() const { return w; }
  int height() const { return h; }
  // Frames per second of the clip; 0 when the source has no rate of its own (stills, sequences).
  double fps() const { return rate; }
  // Number of frames (exact for stills and sequences, counted from the container for video).
  int frameCount() const { return count; }
  bool hasAlpha() const { return alpha; }
  Kind kind() const { return sourceKind; }
  // Reads the next frame; false at the end (error left empty) or on failure (error set).
  virtual bool read(Frame& frame, std::string& error) = 0;
  // A one-line description for messages ("PNG sequence shot_%04d.png, frames 1..48").
  virtual std::string describe() const = 0;

 protected:
  int w = 0, h = 0, count = 0;
  double rate = 0.0;
  bool alpha = false;
  Kind sourceKind = Kind::Still;
};

// Opens and checks the input; the message says what is missing or unreadable.
std::unique_ptr<Source> openSource(const std::string& path, std::string& error);

struct SinkOptions {
  double fps = 30.0;
  std::string codec;     // video: encoder name, empty = chosen by container
  int crf = 18;          // video: quality for encoders that take a CRF (x264, vpx)
  int jpegQuality = 92;  // stills and sequences written as JPEG
  long startNumber = 0;  // sequences: number of the first frame
};

class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool write(const Frame& frame, std::string& error) = 0;
  // Finishes the output and moves it into place.
  virtual bool commit(std::string& error) = 0;
  // Removes everything written so far (idempotent; also what the destructor does).
  virtual void abort() = 0;
  // Whether the written format keeps the alpha channel.
  virtual bool keepsAlpha() const = 0;
  virtual std::string describe() const = 0;
};

// Empty when the output name says what to write (a known image extension,
// a pattern, or a container FFmpeg knows); else the reason.
std::string checkOutputName(const std::string& path);

// Why a sink could not be opened: the name or settings ask for something
// that cannot be written, or the place cannot be written to.
enum class OpenFailure { None, Settings, Io };

// Checks the output path and starts the temporary output; fails early (no
// frame rendered yet) when the place cannot be written or the format is unknown.
std::unique_ptr<Sink> openSink(const std::string& path, int width, int height, const SinkOptions& options,
                               std::string& error, OpenFailure* failure = nullptr);

// Temporary name beside `path`: hidden, unique to this process.
std::string temporaryPath(const std::string& path);

}  // namespace media
