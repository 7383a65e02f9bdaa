// Frames in and out without the plugin: stills, sequence names, video
// round trips (frame count, size, alpha) and the resizer.
#include <fstream>
#include <limits>

#include "RenderTestUtil.h"
#include "tools/Resample.h"

namespace {

using rendertest::ScratchTest;
using rendertest::testPicture;

// One row of the sequence-name table: the path handed to parseSequencePattern, whether it should
// parse as a pattern, the prefix, digit count and suffix it should yield, and a file name tested
// against the parsed pattern. For rows that are not patterns, only the pattern check is made and
// the other fields are ignored.
struct PatternCase {
  const char* path;
  bool isPattern;
  const char* prefix;
  int digits;
  const char* suffix;
  const char* name;  // matched against the pattern
  long number;       // -1: no match
};

// GoogleTest finds this PrintTo through argument-dependent lookup, so a failing case is reported
// by its path and name rather than as raw bytes.
void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.path << " / " << c.name; }

class SequenceNames : public ::testing::TestWithParam<PatternCase> {};

// Whether the path is a pattern is checked first. The prefix, digits, suffix and match checks run
// only for patterns, because p's fields are unspecified after a refusal.
TEST_P(SequenceNames, ParseAndMatch) {
  const PatternCase& c = GetParam();
  media::SequencePattern p;
  ASSERT_EQ(media::parseSequencePattern(c.path, p), c.isPattern);
  if (!c.isPattern) return;
  EXPECT_EQ(p.prefix, c.prefix);
  EXPECT_EQ(p.digits, c.digits);
  EXPECT_EQ(p.suffix, c.suffix);
  EXPECT_EQ(p.match(c.name), c.number);
}

// Worked rows: "%d.png" has 0 digits, so any length is accepted and "17.png" gives 17. For
// "shot_%04d.png", "shot_12.png" is refused because it has two digits where four are padded.
// "shot_12345.png" gives 12345 because extra digits are allowed. "shot_00a1.png" is refused
// because a letter sits in the number. "####" counts as four digits, like %04d.
const PatternCase kPatterns[] = {
    {"out/shot_%04d.png", true, "out/shot_", 4, ".png", "out/shot_0012.png", 12},
    {"shot_####.jpg", true, "shot_", 4, ".jpg", "shot_0003.jpg", 3},
    {"%d.png", true, "", 0, ".png", "17.png", 17},
    {"shot_%04d.png", true, "shot_", 4, ".png", "shot_12.png", -1},      // padding must match
    {"shot_%04d.png", true, "shot_", 4, ".png", "shot_12345.png", 12345},  // longer numbers still count
    {"shot_%04d.png", true, "shot_", 4, ".png", "shot_00a1.png", -1},
    {"100%/clip.png", false, "", 0, "", "", -1},                        // '%' in a folder is no pattern
    {"clip.mp4", false, "", 0, "", "", -1},
};

// ValuesIn runs ParseAndMatch once for each of the eight rows.
INSTANTIATE_TEST_SUITE_P(Cases, SequenceNames, ::testing::ValuesIn(kPatterns));

// The kind comes from the extension, in any case ("a.PNG" is a still), and a pattern outranks a
// still extension ("a_%03d.jpg" is a sequence). checkOutputName returns an empty string for an
// accepted output name and a message otherwise; a .tif sequence is refused.
TEST(MediaKind, FromTheName) {
  EXPECT_EQ(media::kindOf("a.PNG"), media::Kind::Still);
  EXPECT_EQ(media::kindOf("a.jpeg"), media::Kind::Still);
  EXPECT_EQ(media::kindOf("a_%03d.jpg"), media::Kind::Sequence);
  EXPECT_EQ(media::kindOf("a.mov"), media::Kind::Video);
  EXPECT_TRUE(media::checkOutputName("a.mkv").empty());
  EXPECT_FALSE(media::checkOutputName("a.notavideo").empty());
  EXPECT_FALSE(media::checkOutputName("a_%03d.tif").empty());
}

class MediaRoundTrip : public ScratchTest {};

// The 24x16 size must come back exactly; only the colour values get a tolerance.
TEST_F(MediaRoundTrip, PngKeepsPremultipliedAlpha) {
  const media::Frame in = testPicture(24, 16);
  ASSERT_TRUE(imageio::writePNG(path("a.png"), in));
  media::Frame out;
  ASSERT_TRUE(imageio::readPNG(path("a.png"), out));
  ASSERT_EQ(out.width, 24);
  ASSERT_EQ(out.height, 16);
  // 8-bit straight colour, premultiplied again: within one step and a half.
  EXPECT_LE(rendertest::maxDifference(in.rgba, out.rgba), 1.5f / 255.0f);
}

TEST_F(MediaRoundTrip, PngClampsOutOfRangeAndNaNToTheUnitRange) {
  // Straight RGBA rows: NaN, above one and below zero write 0, 255, 0.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The second pixel is grey 0.5 with a NaN alpha. Its alpha is written as 0, so readPNG
  // premultiplies the grey by zero and all four channels read back as 0.
  const media::Frame in{2, 1, {nan, 2.0f, -1.0f, 1.0f, 0.5f, 0.5f, 0.5f, nan}};
  ASSERT_TRUE(imageio::writePNG(path("n.png"), in, false));
  media::Frame out;
  ASSERT_TRUE(imageio::readPNG(path("n.png"), out));
  ASSERT_EQ(out.rgba.size(), 8u);
  const float expected[8] = {0, 1, 0, 1, 0, 0, 0, 0};  // a NaN alpha reads as transparent
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out.rgba[std::size_t(i)], expected[i]) << i;
}

TEST_F(MediaRoundTrip, JpegIsThePictureOverBlack) {
  // Smooth colours at alpha 0.5, so JPEG's own losses stay small.
  media::Frame in{32, 16, std::vector<float>(32 * 16 * 4)};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) {
      float* p = &in.rgba[std::size_t((y * 32 + x) * 4)];
      // These are premultiplied values: red ramps from 0 at x=0 to 0.5 at x=31, green from 0 to
      // 0.5 down the 16 rows, and blue is fixed at 0.25.
      p[0] = 0.5f * float(x) / 31.0f, p[1] = 0.5f * float(y) / 15.0f, p[2] = 0.25f, p[3] = 0.5f;
    }
  // Quality 100 keeps JPEG's own loss small enough for the 5-step tolerance below.
  ASSERT_TRUE(imageio::writeJPEG(path("a.jpg"), in, 100));
  media::Frame out;
  ASSERT_TRUE(imageio::readJPEG(path("a.jpg"), out));
  ASSERT_EQ(out.width, 32);
  ASSERT_EQ(out.height, 16);
  for (std::size_t i = 0; i < in.rgba.size(); i += 4) {
    // JPEG stores no alpha, so every pixel must read back fully opaque.
    EXPECT_EQ(out.rgba[i + 3], 1.0f);
    // The premultiplied colour is the picture over black; JPEG's YCbCr rounding and 2x2 chroma
    // shift smooth ramps by up to about four steps.
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(out.rgba[i + c], in.rgba[i + c], 5.0f / 255.0f) << i / 4;
  }
}

// The file has a .png name but text content. openSource must return null, and the message must
// name the file.
TEST_F(MediaRoundTrip, CorruptStillIsAnError) {
  std::ofstream(path("bad.png")) << "not a picture";
  std::string error;
  EXPECT_EQ(media::openSource(path("bad.png"), error), nullptr);
  EXPECT_NE(error.find("bad.png"), std::string::npos) << error;
}

// One row per container, chosen by the file's extension. A tolerance of 0 skips the colour
// comparison and keeps only the alpha, size and count checks.
struct VideoCase {
  const char* file;
  bool alpha;        // the format keeps alpha
  float tolerance;   // per channel, after the round trip
};

void PrintTo(const VideoCase& c, std::ostream* os) { *os << c.file; }

class VideoRoundTrip : public ScratchTest, public ::testing::WithParamInterface<VideoCase> {};

// The sink lives in its own scope so it is destroyed before the folder is listed and the file is
// reopened. Five 32x16 frames are written at 12 fps, and each must come back with the same size,
// count and rate.
TEST_P(VideoRoundTrip, KeepsFramesSizeAndAlpha) {
  const VideoCase& c = GetParam();
  media::SinkOptions options;
  options.fps = 12.0;
  std::string error;
  {
    auto sink = media::openSink(path(c.file), 32, 16, options, error);
    ASSERT_TRUE(sink) << error;
    EXPECT_EQ(sink->keepsAlpha(), c.alpha);
    for (int k = 0; k < 5; ++k) ASSERT_TRUE(sink->write(testPicture(32, 16, k), error)) << error;
    ASSERT_TRUE(sink->commit(error)) << error;
  }
  // Only the finished file is left.
  EXPECT_EQ(rendertest::listFolder(dir), std::vector<std::string>{c.file});
  auto source = media::openSource(path(c.file), error);
  ASSERT_TRUE(source) << error;
  EXPECT_EQ(source->width(), 32);
  EXPECT_EQ(source->height(), 16);
  EXPECT_EQ(source->frameCount(), 5);
  EXPECT_NEAR(source->fps(), 12.0, 1e-9);
  EXPECT_EQ(source->hasAlpha(), c.alpha);
  media::Frame f;
  int frames = 0;
  // read returns false at the end of the stream as well as on failure. The error must stay empty
  // after the loop, which tells a clean end apart from a failed read.
  for (; source->read(f, error); ++frames) {
    media::Frame expected = testPicture(32, 16, frames);
    // For formats without alpha, the test picture's colour stays premultiplied while its alpha is
    // forced to 1, which is the picture laid over black.
    if (!c.alpha)
      for (std::size_t i = 3; i < expected.rgba.size(); i += 4) expected.rgba[i] = 1.0f;  // over black
    // Alpha must match exactly for opaque formats, and within one 8-bit step for formats that keep
    // alpha.
    EXPECT_LE(rendertest::maxAlphaDifference(f.rgba, expected.rgba), c.alpha ? 1.0f / 255.0f : 0.0f);
    if (c.tolerance > 0.0f) {
      EXPECT_LE(rendertest::maxDifference(f.rgba, expected.rgba), c.tolerance);
    }
  }
  EXPECT_TRUE(error.empty()) << error;
  EXPECT_EQ(frames, 5);
}

// The name generator turns "clip.mkv" into "mkv", so each case is reported by its extension.
INSTANTIATE_TEST_SUITE_P(Formats, VideoRoundTrip,
                         ::testing::Values(
                             // Lossless RGBA: 8-bit straight colour, premultiplied again.
                             VideoCase{"clip.mkv", true, 1.5f / 255.0f},
                             VideoCase{"clip.mov", true, 1.5f / 255.0f},
                             // H.264 4:2:0 smears colour across 2x2 blocks: frame count, size and opacity only.
                             VideoCase{"clip.mp4", false, 0.0f}),
                         [](const auto& info) {
                           std::string n = info.param.file;
                           return n.substr(n.find('.') + 1);
                         });

// WebM with default SinkOptions must still report alpha. Three frames are written and only the
// first is read back.
TEST_F(MediaRoundTrip, WebmCarriesAlphaBesideThePicture) {
  std::string error;
  {
    auto sink = media::openSink(path("clip.webm"), 32, 16, media::SinkOptions{}, error);
    ASSERT_TRUE(sink) << error;
    EXPECT_TRUE(sink->keepsAlpha());
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(sink->write(testPicture(32, 16, k), error)) << error;
    ASSERT_TRUE(sink->commit(error)) << error;
  }
  auto source = media::openSource(path("clip.webm"), error);
  ASSERT_TRUE(source) << error;
  EXPECT_TRUE(source->hasAlpha());
  media::Frame f;
  ASSERT_TRUE(source->read(f, error)) << error;
  const media::Frame expected = testPicture(32, 16, 0);
  double mean = 0.0, expectedMean = 0.0;
  // This sums the alpha channel (every fourth float, from index 3) of both frames. Dividing by
  // 32*16 = 512 pixels below gives the mean alphas.
  for (std::size_t i = 3; i < f.rgba.size(); i += 4) mean += f.rgba[i], expectedMean += expected.rgba[i];
  // VP9 is lossy, alpha included: the mean alpha, not each pixel.
  EXPECT_NEAR(mean / (32 * 16), expectedMean / (32 * 16), 0.02);
}

// startNumber 7 makes the first frame f_007.png, with %03d padding to three digits. The second
// sink writes one g_ frame and is destroyed without commit, so whatever it wrote must be gone
// afterwards.
TEST_F(MediaRoundTrip, SequenceSinkNumbersFramesAndCleansUpOnAbort) {
  media::SinkOptions options;
  options.startNumber = 7;
  std::string error;
  {
    auto sink = media::openSink(path("f_%03d.png"), 8, 8, options, error);
    ASSERT_TRUE(sink) << error;
    ASSERT_TRUE(sink->write(testPicture(8, 8), error));
    ASSERT_TRUE(sink->write(testPicture(8, 8), error));
    ASSERT_TRUE(sink->commit(error)) << error;
  }
  EXPECT_EQ(rendertest::listFolder(dir), (std::vector<std::string>{"f_007.png", "f_008.png"}));
  {
    auto sink = media::openSink(path("g_%03d.png"), 8, 8, options, error);
    ASSERT_TRUE(sink) << error;
    ASSERT_TRUE(sink->write(testPicture(8, 8), error));
  }  // dropped without commit
  EXPECT_EQ(rendertest::listFolder(dir), (std::vector<std::string>{"f_007.png", "f_008.png"}));
}

// Scaling a constant 6x4 frame up to 13x9 must leave every channel at 0.25, so the resizer must
// neither brighten nor darken flat areas.
TEST(Resize, ConstantStaysConstantAndHalvingAverages) {
  media::Frame flat{6, 4, std::vector<float>(6 * 4 * 4, 0.25f)};
  const media::Frame up = imageio::resize(flat, 13, 9);
  for (float v : up.rgba) EXPECT_NEAR(v, 0.25f, 1e-6f);
  // Columns alternating 0 and 1 halve to their mean.
  media::Frame stripes{8, 2, std::vector<float>(8 * 2 * 4)};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x)
      for (int c = 0; c < 4; ++c) stripes.rgba[std::size_t((y * 8 + x) * 4 + c)] = float(x % 2);
  const media::Frame half = imageio::resize(stripes, 4, 2);
  // In the 8x2 input, columns alternate 0,1,0,1. Halving to 4 columns averages pairs to 0.5. Only
  // channel 0 of the two inner columns of row 0 is checked; the edge columns are left out.
  for (int x = 1; x < 3; ++x) EXPECT_NEAR(half.rgba[std::size_t(x * 4)], 0.5f, 1e-6f) << x;
}

}  // namespace
