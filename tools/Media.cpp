/*
 * Implements still and numbered-sequence sources and sinks behind media::Source and media::Sink,
 * plus the name handling that decides which kind a path is; video paths are passed on to
 * openVideoSource, openVideoSink and checkVideoName. openSource and openSink classify the path
 * with kindOf, check it, and return an opened object or nullptr with the error filled in. Sources
 * read their first picture during open to learn the size, then hand frames out in order through
 * read. Sinks claim a temporary file or folder beside the output at open, write into it, and
 * rename into place only in commit; abort, which the destructors also run, removes the temporary.
 */
#include "tools/Media.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "tools/VideoIO.h"

namespace fs = std::filesystem;

namespace media {

// ---------------------------------------------------------------- names

std::string SequencePattern::format(long number) const {
  char digitsText[32];
  // "%0*ld" pads with zeros to `digits`; 0 means no padding, so digits 4 and number 7 give "0007".
  std::snprintf(digitsText, sizeof digitsText, "%0*ld", digits, number);
  return prefix + digitsText + suffix;
}

long SequencePattern::match(const std::string& name) const {
  // At least one character must lie between prefix and suffix.
  if (name.size() <= prefix.size() + suffix.size()) return -1;
  if (name.compare(0, prefix.size(), prefix) != 0) return -1;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return -1;
  const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  // Nine digits at most, so the number always fits a long and stol cannot throw.
  if (middle.size() > 9 || !std::all_of(middle.begin(), middle.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return -1;
  const long number = std::stol(middle);
  // The padding must be the pattern's own, so "shot_01.png" is not frame 1 of "shot_%04d.png".
  return format(number) == name ? number : -1;
}

bool parseSequencePattern(const std::string& path, SequencePattern& pattern) {
  const std::size_t slash = path.find_last_of('/');
  // Only the file-name part is searched, so a '%' or '#' in a folder name never makes a pattern.
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t percent = path.find('%', nameStart);
  if (percent != std::string::npos) {
    std::size_t i = percent + 1;
    int width = 0;
    // One leading zero is skipped, so "%04d" and "%4d" both give width 4 and "%d" gives 0; format
    // always pads with zeros.
    if (i < path.size() && path[i] == '0') ++i;
    while (i < path.size() && path[i] >= '0' && path[i] <= '9') width = width * 10 + (path[i++] - '0');
    // A width over 9 is refused, matching the 9-digit limit of match.
    if (i >= path.size() || path[i] != 'd' || width > 9) return false;
    pattern.prefix = path.substr(0, percent);
    pattern.suffix = path.substr(i + 1);
    pattern.digits = width;
    // A second marker in the suffix makes the name no pattern, though prefix and suffix are
    // already set.
    return pattern.suffix.find('%') == std::string::npos && pattern.suffix.find('#') == std::string::npos;
  }
  const std::size_t hash = path.find('#', nameStart);
  if (hash == std::string::npos) return false;
  std::size_t end = hash;
  while (end < path.size() && path[end] == '#') ++end;
  pattern.prefix = path.substr(0, hash);
  pattern.suffix = path.substr(end);
  pattern.digits = int(end - hash);
  return pattern.digits <= 9 && pattern.suffix.find('#') == std::string::npos;
}

Kind kindOf(const std::string& path) {
  SequencePattern p;
  // A pattern is checked before the extension, so "shot_%04d.png" is a sequence, not a still.
  if (parseSequencePattern(path, p)) return Kind::Sequence;
  if (imageio::formatOf(path) != imageio::Format::Unknown) return Kind::Still;
  return Kind::Video;
}

std::string temporaryPath(const std::string& path) {
  const fs::path p(path);
  // "out/a.png" becomes "out/.a.png.orv-PID.tmp" in the same folder, so the final rename never
  // leaves that folder.
  const std::string name = "." + p.filename().string() + ".orv-" + std::to_string(::getpid()) + ".tmp";
  return (p.parent_path() / name).string();
}

std::string checkOutputName(const std::string& path) {
  switch (kindOf(path)) {
    case Kind::Still: return {};
    case Kind::Sequence: {
      SequencePattern p;
      parseSequencePattern(path, p);
      // The pattern was already recognised by kindOf, so only the suffix's extension is left to
      // check.
      if (imageio::formatOf(p.suffix) == imageio::Format::Unknown)
        return "an image sequence must end in .png, .jpg or .jpeg: " + path;
      return {};
    }
    case Kind::Video: return checkVideoName(path);
  }
  return {};
}

namespace {

std::string directoryOf(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  // A bare name gives ".", so the folder scan always has a folder to open.
  return parent.empty() ? std::string(".") : parent.string();
}

// ---------------------------------------------------------------- sources

class StillSource final : public Source {
 public:
  bool open(const std::string& file, std::string& error) {
    path = file;
    if (!imageio::readImage(path, imageio::formatOf(path), image, &error)) return false;
    w = image.width;
    h = image.height;
    count = 1;
    // Only PNG files carry alpha; a JPEG reads as opaque.
    alpha = imageio::formatOf(path) == imageio::Format::PNG;
    sourceKind = Kind::Still;
    return true;
  }
  bool read(Frame& frame, std::string&) override {
    // Hands out its picture once; the next call returns false with the error left empty, which
    // means the end.
    if (done) return false;
    frame = image;
    done = true;
    return true;
  }
  std::string describe() const override { return path; }

 private:
  std::string path;
  Frame image;
  bool done = false;
};

class SequenceSource final : public Source {
 public:
  bool open(const std::string& patternText, std::string& error) {
    text = patternText;
    // Only reached for paths kindOf already found to be patterns, so the result is not checked.
    parseSequencePattern(text, pattern);
    format = imageio::formatOf(pattern.suffix);
    if (format == imageio::Format::Unknown) {
      error = "an image sequence must end in .png, .jpg or .jpeg: " + text;
      return false;
    }
    // Match against the file name part only; the prefix may carry folders.
    const fs::path dir = directoryOf(pattern.prefix + "0");
    SequencePattern namePattern = pattern;
    namePattern.prefix = fs::path(pattern.prefix + "0").filename().string();
    namePattern.prefix.pop_back();
    std::vector<long> numbers;
    std::error_code ec;
    // The error_code form reports an unreadable folder instead of throwing.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const long n = namePattern.match(it->path().filename().string());
      if (n >= 0) numbers.push_back(n);
    }
    if (ec) {
      error = "cannot read the folder " + dir.string() + ": " + ec.message();
      return false;
    }
    if (numbers.empty()) {
      error = "no file matches " + text;
      return false;
    }
    std::sort(numbers.begin(), numbers.end());
    first = numbers.front();
    // The sequence is the unbroken run from the lowest number.
    long last = first;
    // Numbers 3, 4, 5 and 7 give a run from 3 to 5, so count is 3 and frame 7 is never read.
    for (long n : numbers)
      if (n == last + 1) last = n;
    count = int(last - first + 1);
    next = first;
    Frame probe;
    // The first frame is decoded now to learn the size and kept in `pending`, so read does not
    // decode it twice.
    if (!imageio::readImage(pattern.format(first), format, probe, &error)) return false;
    w = probe.width;
    h = probe.height;
    alpha = format == imageio::Format::PNG;
    sourceKind = Kind::Sequence;
    pending = std::move(probe);
    return true;
  }
  bool read(Frame& frame, std::string& error) override {
    if (next >= first + count) return false;
    const std::string file = pattern.format(next);
    if (next == first) {
      frame = std::move(pending);
    } else if (!imageio::readImage(file, format, frame, &error)) {
      return false;
    }
    // Every frame must match the first one's size.
    if (frame.width != w || frame.height != h) {
      error = file + " is " + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
              ", the sequence started at " + std::to_string(w) + "x" + std::to_string(h);
      return false;
    }
    ++next;
    return true;
  }
  std::string describe() const override {
    return text + " (frames " + std::to_string(first) + " to " + std::to_string(first + count - 1) + ")";
  }

 private:
  std::string text;
  SequencePattern pattern;
  imageio::Format format = imageio::Format::Unknown;
  long first = 0, next = 0;
  Frame pending;
};

// ---------------------------------------------------------------- sinks

class StillSink final : public Sink {
 public:
  ~StillSink() override { abort(); }
  bool open(const std::string& file, const SinkOptions& opts, std::string& error) {
    path = file;
    options = opts;
    temp = temporaryPath(path);
    // Claim the temporary name now, so an unwritable place fails before any rendering.
    std::FILE* fp = std::fopen(temp.c_str(), "wb");
    if (!fp) {
      error = "cannot write " + path + ": " + std::strerror(errno);
      return false;
    }
    std::fclose(fp);
    started = true;
    return true;
  }
  // A still keeps the last frame it is given.
  bool write(const Frame& frame, std::string&) override {
    last = frame;
    return true;
  }
  bool commit(std::string& error) override {
    if (last.rgba.empty()) {
      error = "no frame to write to " + path;
      return false;
    }
    // The format comes from the real path because the temporary name ends in ".tmp" and would be
    // Unknown.
    if (!imageio::writeImage(temp, imageio::formatOf(path), last, options.jpegQuality, &error)) return false;
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
      error = "cannot move the finished picture to " + path + ": " + std::strerror(errno);
      return false;
    }
    // Cleared so the destructor's abort no longer tries to remove the temporary name.
    started = false;
    return true;
  }
  void abort() override {
    if (started) std::remove(temp.c_str());
    started = false;
  }
  bool keepsAlpha() const override { return imageio::formatOf(path) == imageio::Format::PNG; }
  std::string describe() const override { return path; }

 private:
  std::string path, temp;
  SinkOptions options;
  Frame last;
  bool started = false;
};

class SequenceSink final : public Sink {
 public:
  ~SequenceSink() override { abort(); }
  bool open(const std::string& patternText, const SinkOptions& opts, std::string& error) {
    text = patternText;
    options = opts;
    // openSink has already checked this name with checkOutputName, so the result is not checked.
    parseSequencePattern(text, pattern);
    format = imageio::formatOf(pattern.suffix);
    // Frames go into a hidden folder beside the first output frame and move out at the end.
    const std::string firstFile = pattern.format(options.startNumber);
    // The folder is named after the first output frame: with start number 1, "out/f_%04d.png"
    // gives "out/.f_0001.png.orv-PID.tmp".
    tempDir = temporaryPath(firstFile);
    std::error_code ec;
    // create_directory returns false without an error code when the folder already exists, hence
    // the two messages.
    if (!fs::create_directory(tempDir, ec)) {
      error = "cannot write " + firstFile + ": " + (ec ? ec.message() : std::string("the folder exists"));
      return false;
    }
    started = true;
    return true;
  }
  bool write(const Frame& frame, std::string& error) override {
    // Numbered from the frames written so far: with start number 10, the third frame becomes
    // number 12.
    const std::string name = fs::path(pattern.format(options.startNumber + long(names.size()))).filename().string();
    const std::string file = (fs::path(tempDir) / name).string();
    if (!imageio::writeImage(file, format, frame, options.jpegQuality, &error)) return false;
    // Recorded only after a successful write, so `names` lists exactly the files in the temporary
    // folder.
    names.push_back(name);
    return true;
  }
  bool commit(std::string& error) override {
    const fs::path dir = directoryOf(pattern.format(options.startNumber));
    for (const std::string& name : names) {
      std::error_code ec;
      // If a move fails, earlier frames are already in place while `started` stays set, so a later
      // abort removes only the ones still in the temporary folder.
      fs::rename(fs::path(tempDir) / name, dir / name, ec);
      if (ec) {
        error = "cannot move " + name + " into " + dir.string() + ": " + ec.message();
        return false;
      }
    }
    std::error_code ec;
    // Errors are ignored here; every frame has already been moved out.
    fs::remove_all(tempDir, ec);
    started = false;
    return true;
  }
  void abort() override {
    if (!started) return;
    std::error_code ec;
    fs::remove_all(tempDir, ec);
    started = false;
  }
  bool keepsAlpha() const override { return format == imageio::Format::PNG; }
  std::string describe() const override {
    if (names.empty()) return text;
    return text + " (frames " + std::to_string(options.startNumber) + " to " +
           std::to_string(options.startNumber + long(names.size()) - 1) + ")";
  }

 private:
  std::string text, tempDir;
  SequencePattern pattern;
  imageio::Format format = imageio::Format::Unknown;
  SinkOptions options;
  std::vector<std::string> names;
  bool started = false;
};

}  // namespace

std::unique_ptr<Source> openSource(const std::string& path, std::string& error) {
  const Kind kind = kindOf(path);
  // A sequence pattern is not itself a file name, so only stills and videos are checked for
  // existence here.
  if (kind != Kind::Sequence) {
    std::error_code ec;
    if (!fs::exists(path, ec)) {
      error = "no such file: " + path;
      return nullptr;
    }
    if (fs::is_directory(path, ec)) {
      error = path + " is a folder; name a file, or a sequence such as " +
              (fs::path(path) / "frame_%04d.png").string();
      return nullptr;
    }
  }
  switch (kind) {
    case Kind::Still: {
      auto s = std::make_unique<StillSource>();
      if (!s->open(path, error)) return nullptr;
      return s;
    }
    case Kind::Sequence: {
      auto s = std::make_unique<SequenceSource>();
      if (!s->open(path, error)) return nullptr;
      return s;
    }
    case Kind::Video: return openVideoSource(path, error);
  }
  return nullptr;
}

std::unique_ptr<Sink> openSink(const std::string& path, int width, int height, const SinkOptions& options,
                               std::string& error, OpenFailure* failure) {
  // Name problems count as Settings and failures to open a still or sequence as Io; openVideoSink
  // reports its own reason.
  if (failure) *failure = OpenFailure::None;
  if (std::string problem = checkOutputName(path); !problem.empty()) {
    error = problem;
    if (failure) *failure = OpenFailure::Settings;
    return nullptr;
  }
  switch (kindOf(path)) {
    case Kind::Still: {
      auto s = std::make_unique<StillSink>();
      if (s->open(path, options, error)) return s;
      break;
    }
    case Kind::Sequence: {
      auto s = std::make_unique<SequenceSink>();
      if (s->open(path, options, error)) return s;
      break;
    }
    case Kind::Video: return openVideoSink(path, width, height, options, error, failure);
  }
  if (failure) *failure = OpenFailure::Io;
  return nullptr;
}

}  // namespace media
