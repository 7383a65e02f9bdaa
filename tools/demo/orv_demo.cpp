// orv_demo: the two halves of the demo that are not the renderer itself.
//
//   orv_demo clip PATTERN [--size WxH] [--frames N] [--fps F]
//     writes the sample clip as a PNG sequence: a figure with alpha 1 swinging
//     left and right over a colourful, textured background of alpha 0.45, so
//     the alpha carries a person mask (as a keyer would deliver it), the
//     figure's motion feeds motion reveal, inertia and debris, and the
//     background's edges and dots show what the glass does.
//
//   orv_demo sheet --dir DIR --frame K --sheet OUT.png [--video OUT.mp4]
//                  [--stills DIR] [--fps F] [--columns C] SLUG=LABEL...
//     lays the renders DIR/SLUG/frame_%04d.png out as a captioned grid:
//     frame K as the contact sheet, every frame as the video, and frame K of
//     each render on its own (over black) in the stills folder.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/CommandLine.h"
#include "tools/Media.h"
#include "tools/SampleClip.h"
#include "tools/demo/Font5x7.h"

namespace {

using media::Frame;
using sampleclip::sampleFrame;

struct Rgb {
  float r, g, b;
};

// Prints the message to stderr with the tool's prefix and returns exit status 1, so that any step
// can end its command with `return fail(...)`.
int fail(const std::string& message) {
  std::fprintf(stderr, "orv_demo: %s\n", message.c_str());
  return 1;
}

struct ClipOptions {
  std::string pattern;
  int w = 320, h = 180, frames = 48;
  double fps = 24.0;
};

// Writes one sample frame per index k, at time k / fps of a clip lasting frames / fps. For
// example, 48 frames at 24 fps give a duration of 2 s, and frame 12 is sampled at 0.5 s.
int makeClip(const ClipOptions& o) {
  const std::string& pattern = o.pattern;
  const int w = o.w, h = o.h, frames = o.frames;
  const double fps = o.fps;
  media::SinkOptions options;
  options.fps = fps;
  std::string error;
  auto sink = media::openSink(pattern, w, h, options, error);
  if (!sink) return fail(error);
  // The division is done in double and only then narrowed to float, so an integer frame count
  // never truncates the duration.
  const float duration = float(frames / fps);
  for (int k = 0; k < frames; ++k)
    if (!sink->write(sampleFrame(w, h, float(k / fps), duration), error)) return fail(error);
  // The clip counts as written only after commit succeeds; a commit error is reported like a write
  // error.
  if (!sink->commit(error)) return fail(error);
  std::printf("sample clip: %s, %d frames of %dx%d at %g fps\n", pattern.c_str(), frames, w, h, fps);
  return 0;
}

// ---------------------------------------------------------------- sheet

void fillRect(Frame& f, int x0, int y0, int w, int h, Rgb c) {
  // The loop bounds clip the rectangle to the frame, so a rectangle partly or wholly off the
  // picture is safe. Here y counts rows of the rgba buffer (four floats per pixel), which drawText
  // and placeTile treat as counted from the bottom.
  for (int y = std::max(0, y0); y < std::min(f.height, y0 + h); ++y)
    for (int x = std::max(0, x0); x < std::min(f.width, x0 + w); ++x) {
      float* p = &f.rgba[(std::size_t(y) * std::size_t(f.width) + std::size_t(x)) * 4];
      p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 1.0f;
    }
}

// Text with its top-left corner at (x, yTop) in picture rows counted from the top.
void drawText(Frame& f, int x, int yTop, const std::string& text, int scale, Rgb c) {
  // Each glyph is 5x7 cells of scale pixels, and the pen moves 6 * scale per character, which
  // leaves one blank column between letters. A character without a glyph still advances. Glyph row
  // r is turned from top-based into a buffer row: with height 100, yTop 3 and scale 2, row 0 fills
  // buffer rows 95..96.
  for (char ch : text) {
    if (const demo::Glyph* g = demo::findGlyph(ch))
      for (int r = 0; r < 7; ++r)
        for (int k = 0; k < 5; ++k)
          if (g->rows[std::size_t(r)][k] == '#')
            fillRect(f, x + k * scale, f.height - (yTop + (r + 1) * scale), scale, scale, c);
    x += 6 * scale;
  }
}

// Premultiplied tile over black at (x, yTop).
void placeTile(Frame& canvas, const Frame& tile, int x0, int yTop) {
  // Turns the top-based position into the buffer's bottom row. With a canvas height of 400, yTop
  // 38 and a tile height of 180, this gives 182. Nothing is clipped here, so the caller's grid
  // must leave room for the whole tile.
  const int y0 = canvas.height - yTop - tile.height;
  for (int y = 0; y < tile.height; ++y)
    for (int x = 0; x < tile.width; ++x) {
      const float* s = &tile.rgba[(std::size_t(y) * std::size_t(tile.width) + std::size_t(x)) * 4];
      float* d = &canvas.rgba[(std::size_t(y0 + y) * std::size_t(canvas.width) + std::size_t(x0 + x)) * 4];
      // The colour channels are already premultiplied, so copying them clamped to 0..1 with alpha
      // 1 is exactly the tile composited over black.
      for (int c = 0; c < 3; ++c) d[c] = std::clamp(s[c], 0.0f, 1.0f);
      d[3] = 1.0f;
    }
}

// Works on its own copy, so the caller's premultiplied frame stays as it was; setting alpha to 1
// is enough to show it over black.
Frame overBlack(Frame f) {
  for (std::size_t i = 0; i < f.rgba.size(); i += 4) f.rgba[i + 3] = 1.0f;
  return f;
}

struct Tile {
  std::string slug, label, pattern;
};

struct SheetOptions {
  std::string dir, sheetPath, videoPath, stillsDir;
  int frame = -1, columns = 4;
  double fps = 24.0;
  std::vector<Tile> tiles;
};

// Takes the options by value because it fills in each tile's pattern.
int makeSheet(SheetOptions o) {
  const std::string &dir = o.dir, &sheetPath = o.sheetPath, &videoPath = o.videoPath, &stillsDir = o.stillsDir;
  const int frame = o.frame, columns = o.columns;
  const double fps = o.fps;
  std::vector<Tile>& tiles = o.tiles;
  // The renders are read a frame at a time; the shortest sets the video's length.
  std::vector<std::unique_ptr<media::Source>> sources;
  std::string error;
  // length starts at INT32_MAX and is lowered to the shortest render's frame count. Every render
  // must match the first one's size.
  int tileW = 0, tileH = 0, length = INT32_MAX;
  for (Tile& t : tiles) {
    t.pattern = (std::filesystem::path(dir) / t.slug / "frame_%04d.png").string();
    auto source = media::openSource(t.pattern, error);
    if (!source) return fail(error);
    if (tileW == 0) tileW = source->width(), tileH = source->height();
    if (source->width() != tileW || source->height() != tileH)
      return fail(t.pattern + " is not " + std::to_string(tileW) + "x" + std::to_string(tileH) + " like the others");
    length = std::min(length, source->frameCount());
    sources.push_back(std::move(source));
  }
  // A requested frame past the end falls back to the last common frame: with length 48 and --frame
  // 100, frame 47 is shown.
  const int shown = std::min(frame, length - 1);

  constexpr int kGap = 8, kCaption = 22, kScale = 2;
  // This is a ceiling division: 5 tiles in 4 columns make 2 rows.
  const int rows = int((tiles.size() + std::size_t(columns) - 1) / std::size_t(columns));
  // Even sizes, so the grid video can use 4:2:0.
  const int sheetW = (columns * (tileW + kGap) + kGap + 1) & ~1;
  const int sheetH = (rows * (tileH + kCaption + kGap) + kGap + 1) & ~1;

  std::unique_ptr<media::Sink> video;
  if (!videoPath.empty()) {
    media::SinkOptions options;
    options.fps = fps;
    if (!(video = media::openSink(videoPath, sheetW, sheetH, options, error))) return fail(error);
  }
  if (!stillsDir.empty()) std::filesystem::create_directories(stillsDir);
  std::vector<Frame> tileFrames(tiles.size());
  for (int k = 0; k < length; ++k) {
    // A fresh canvas is made for each frame and filled with the dark background before the tiles
    // go on.
    Frame canvas{sheetW, sheetH, std::vector<float>(std::size_t(sheetW) * std::size_t(sheetH) * 4)};
    fillRect(canvas, 0, 0, sheetW, sheetH, {0.08f, 0.08f, 0.09f});
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      // A read that fails without a message means that render has run out of frames.
      if (!sources[i]->read(tileFrames[i], error)) return fail(error.empty() ? tiles[i].pattern + " ended early" : error);
      const int col = int(i % std::size_t(columns)), row = int(i / std::size_t(columns));
      // Each cell has a caption band of kCaption pixels above its tile. The label at scale 2 is 14
      // pixels tall, which fits in that band at offset 3.
      const int x = kGap + col * (tileW + kGap), yTop = kGap + row * (tileH + kCaption + kGap);
      drawText(canvas, x + 2, yTop + 3, tiles[i].label, kScale, {0.92f, 0.92f, 0.92f});
      placeTile(canvas, tileFrames[i], x, yTop + kCaption);
    }
    // Every frame goes to the video; only frame `shown` continues on to the sheet and the stills.
    if (video && !video->write(canvas, error)) return fail(error);
    if (k != shown) continue;
    if (!imageio::writePNG(sheetPath, canvas, true, &error)) return fail(error);
    std::printf("contact sheet: %s (%dx%d, frame %d)\n", sheetPath.c_str(), sheetW, sheetH, shown);
    if (stillsDir.empty()) continue;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      const std::string path = (std::filesystem::path(stillsDir) / (tiles[i].slug + ".png")).string();
      if (!imageio::writePNG(path, overBlack(tileFrames[i]), true, &error)) return fail(error);
    }
    std::printf("stills: %s/*.png (%zu)\n", stillsDir.c_str(), tiles.size());
  }
  if (video) {
    if (!video->commit(error)) return fail(error);
    std::printf("video: %s, %d frames\n", video->describe().c_str(), length);
  }
  return 0;
}

}  // namespace

// Exactly one subcommand must be given. Its options are parsed into clip or sheet, and the chosen
// one then runs.
int main(int argc, char** argv) {
  cli::CommandLine line("orv_demo", "The two halves of the demo that are not the renderer itself.",
                        {"orv_demo clip PATTERN [--size WxH] [--frames N] [--fps F]",
                         "orv_demo sheet --dir DIR --frame K --sheet OUT.png [--video OUT.mp4] [--stills DIR]",
                         "               [--fps F] [--columns C] SLUG=LABEL..."});
  CLI::App& app = line.app();
  app.require_subcommand(1);

  ClipOptions clip;
  CLI::App* clipCommand =
      app.add_subcommand("clip", R"(writes the sample clip as a PNG sequence: a figure with alpha 1 swinging
left and right over a colourful, textured background of alpha 0.45)");
  // PATTERN is accepted only if media::kindOf classifies it as a numbered sequence.
  clipCommand->add_option("PATTERN", clip.pattern, "a numbered sequence to write (frame_%04d.png)")
      ->required()
      ->check(cli::rule("a numbered sequence (frame_%04d.png)",
                        [](const std::string& v) { return media::kindOf(v) == media::Kind::Sequence; }));
  cli::addSize(*clipCommand, "--size", clip.w, clip.h, 1, 8192, "the clip's size (default 320x180)");
  cli::addNumber(*clipCommand, "--frames", clip.frames, 1, 1000000, "N", "how many (default 48)");
  cli::addNumber(*clipCommand, "--fps", clip.fps, 0.01, 1000.0, "F", "frame rate (default 24)");

  SheetOptions sheet;
  CLI::App* sheetCommand =
      app.add_subcommand("sheet", R"(lays the renders DIR/SLUG/frame_%04d.png out as a captioned grid: frame K
as the contact sheet, every frame as the video, and frame K of each render on
its own (over black) in the stills folder)");
  sheetCommand->add_option("--dir", sheet.dir, "the renders' folder")->required()->type_name("DIR");
  cli::addNumber(*sheetCommand, "--frame", sheet.frame, 0, 100000000, "K", "the frame shown on the sheet")->required();
  sheetCommand->add_option("--sheet", sheet.sheetPath, "the contact sheet to write")->required()->type_name("OUT.png");
  sheetCommand->add_option("--video", sheet.videoPath, "every frame's grid as a video")->type_name("OUT.mp4");
  sheetCommand->add_option("--stills", sheet.stillsDir, "where frame K of each render goes")->type_name("DIR");
  cli::addNumber(*sheetCommand, "--fps", sheet.fps, 0.01, 1000.0, "F", "the video's frame rate (default 24)");
  cli::addNumber(*sheetCommand, "--columns", sheet.columns, 1, 1000, "C", "tiles per row (default 4)");
  sheetCommand
      ->add_option_function<std::vector<std::string>>(
          "TILES",
          [&sheet](const std::vector<std::string>& tiles) {
            // The split is at the first '=' (the check guarantees there is one), so "glass=a=b"
            // gives slug "glass" and label "a=b".
            for (const std::string& t : tiles)
              sheet.tiles.push_back({t.substr(0, t.find('=')), t.substr(t.find('=') + 1), ""});
          },
          "SLUG=LABEL per render: its folder under --dir and its caption")
      ->required()
      ->check(cli::rule("SLUG=LABEL", [](const std::string& v) { return v.find('=') != std::string::npos; }))
      ->type_name("SLUG=LABEL...");

  // When parse returns a code, main exits with it and runs no command.
  if (std::optional<int> done = line.parse(argc, argv)) return *done;
  // A CLI11 subcommand converts to true when it was parsed, which selects clip; otherwise the
  // required single subcommand must be sheet.
  return *clipCommand ? makeClip(clip) : makeSheet(std::move(sheet));
}
