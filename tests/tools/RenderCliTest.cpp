// orv_render end to end: stills, sequences and videos in and out through the
// real plugin, the error cases with their messages and exit codes, and no
// output left behind by a failed or interrupted render.
#include <signal.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include <zlib.h>

#include "RenderTestUtil.h"
#include "tools/ExitCodes.h"

namespace {

using rendertest::runRender;
using rendertest::ScratchTest;
using rendertest::testPicture;
namespace fs = std::filesystem;

// Glass off (Mix 0), no inertia: the output is the input, give or take the 8-bit path.
const std::vector<std::string> kPassThrough = {"-p", "Mix=0", "-p", "Inertia=0"};

// Appends the extra arguments after the fixed list; for example, an input, an output and
// kPassThrough give six arguments in that order.
std::vector<std::string> args(std::initializer_list<std::string> a, const std::vector<std::string>& more = {}) {
  std::vector<std::string> v(a);
  v.insert(v.end(), more.begin(), more.end());
  return v;
}

// Writes count test pictures numbered from 1 through the pattern, and file k+1 holds picture
// variant k. An ASSERT here returns only from this helper, so the calling test carries on after a
// failure.
void writeSequence(const std::string& pattern, int count, int w, int h) {
  media::SequencePattern p;
  ASSERT_TRUE(media::parseSequencePattern(pattern, p));
  for (int k = 0; k < count; ++k) ASSERT_TRUE(imageio::writePNG(p.format(k + 1), testPicture(w, h, k)));
}

class RenderCli : public ScratchTest {};

TEST_F(RenderCli, StillInStillOutKeepsSizeAndAlpha) {
  const media::Frame in = testPicture(48, 27);
  ASSERT_TRUE(imageio::writePNG(path("in.png"), in));
  // Mix 0 and Inertia 0 make the output follow the input, which is what lets alpha be compared
  // below.
  const auto r = runRender(args({path("in.png"), path("out.png")}, kPassThrough));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Not a terminal: no progress bar, no chatter.
  EXPECT_EQ(r.err, "");
  // Only the input and the output remain, so a successful render leaves no temporary file behind.
  EXPECT_EQ(rendertest::listFolder(dir), (std::vector<std::string>{"in.png", "out.png"}));
  media::Frame out;
  ASSERT_TRUE(imageio::readPNG(path("out.png"), out));
  ASSERT_EQ(out.width, 48);
  ASSERT_EQ(out.height, 27);
  // Input and output each pass through 8 bits once more than the picture: two steps.
  EXPECT_LE(rendertest::maxAlphaDifference(in.rgba, out.rgba), 2.0f / 255.0f);
}

TEST_F(RenderCli, JpegInJpegOutWithSize) {
  ASSERT_TRUE(imageio::writeJPEG(path("in.jpg"), testPicture(40, 20)));
  // --size 20x0 fixes the width at 20 and lets the height follow the 40x20 input's aspect, giving
  // 20x10.
  const auto r = runRender({path("in.jpg"), path("out.jpeg"), "--size", "20x0", "--frames", "2"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  media::Frame out;
  ASSERT_TRUE(imageio::readJPEG(path("out.jpeg"), out));
  EXPECT_EQ(out.width, 20);
  EXPECT_EQ(out.height, 10);
}

TEST_F(RenderCli, SequenceInSequenceOutKeepsCountSizeAndAlpha) {
  fs::create_directory(dir / "in");
  writeSequence(path("in/f_####.png"), 4, 32, 18);
  // The sequence was written with a #### pattern and is read back with %04d; both name f_0001.png
  // to f_0004.png. With --start-number 1 the input begins at f_0001.png, and the outputs are
  // numbered 01 to 04.
  const auto r = runRender(args({path("in/f_%04d.png"), path("out_%02d.png"), "--start-number", "1"}, kPassThrough));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(rendertest::listFolder(dir),
            (std::vector<std::string>{"in", "out_01.png", "out_02.png", "out_03.png", "out_04.png"}));
  for (int k = 0; k < 4; ++k) {
    media::Frame out;
    // Output frame k is compared with test picture k, so the render must keep the frames in order.
    ASSERT_TRUE(imageio::readPNG(path("out_0" + std::to_string(k + 1) + ".png"), out));
    ASSERT_EQ(out.width, 32);
    ASSERT_EQ(out.height, 18);
    EXPECT_LE(rendertest::maxAlphaDifference(testPicture(32, 18, k).rgba, out.rgba), 2.0f / 255.0f) << k;
  }
}

// One video conversion; alpha says whether the output file is expected to carry an alpha channel.
struct VideoCase {
  const char* in;
  const char* out;
  bool alpha;
};

void PrintTo(const VideoCase& c, std::ostream* os) { *os << c.in << " to " << c.out; }

class RenderCliVideo : public ScratchTest, public ::testing::WithParamInterface<VideoCase> {};

TEST_P(RenderCliVideo, KeepsFrameCountSizeAndAlpha) {
  const VideoCase& c = GetParam();
  std::string error;
  {
    media::SinkOptions options;
    options.fps = 10.0;
    auto sink = media::openSink(path(c.in), 32, 18, options, error);
    ASSERT_TRUE(sink) << error;
    // Five frames at 10 fps, each one a different test picture.
    for (int k = 0; k < 5; ++k) ASSERT_TRUE(sink->write(testPicture(32, 18, k), error));
    ASSERT_TRUE(sink->commit(error)) << error;
  }
  const auto r = runRender(args({path(c.in), path(c.out)}, kPassThrough));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto source = media::openSource(path(c.out), error);
  ASSERT_TRUE(source) << error;
  EXPECT_EQ(source->width(), 32);
  EXPECT_EQ(source->height(), 18);
  EXPECT_NEAR(source->fps(), 10.0, 1e-6);  // the clip's rate carries over
  EXPECT_EQ(source->hasAlpha(), c.alpha);
  media::Frame f;
  int frames = 0;
  // Every frame is counted, but pixels are compared only when the output keeps alpha; the MP4 case
  // has no alpha to compare.
  for (; source->read(f, error); ++frames) {
    if (c.alpha) {
      EXPECT_LE(rendertest::maxAlphaDifference(testPicture(32, 18, frames).rgba, f.rgba), 2.0f / 255.0f) << frames;
    }
  }
  EXPECT_EQ(frames, 5);
}

// Builds the name from the two file extensions; for example, in.mkv and out.mov give mkv_to_mov.
std::string videoCaseName(const ::testing::TestParamInfo<VideoCase>& info) {
  const std::string a = info.param.in;
  const std::string b = info.param.out;
  return a.substr(a.find('.') + 1) + "_to_" + b.substr(b.find('.') + 1);
}

// The MP4 output is the only case expected to come out without alpha.
INSTANTIATE_TEST_SUITE_P(Formats, RenderCliVideo,
                         ::testing::Values(VideoCase{"in.mkv", "out.mov", true}, VideoCase{"in.mov", "out.mkv", true},
                                           VideoCase{"in.mkv", "out.mp4", false}),
                         videoCaseName);

TEST_F(RenderCli, StillToVideoRendersTheAskedFrames) {
  ASSERT_TRUE(imageio::writePNG(path("in.png"), testPicture(24, 16)));
  // A still becomes three frames at 5 fps, and --scale 0.5 halves the 24x16 input to 12x8.
  const auto r = runRender({path("in.png"), path("out.mkv"), "--frames", "3", "--fps", "5", "--scale", "0.5"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string error;
  auto source = media::openSource(path("out.mkv"), error);
  ASSERT_TRUE(source) << error;
  EXPECT_EQ(source->frameCount(), 3);
  EXPECT_EQ(source->width(), 12);
  EXPECT_EQ(source->height(), 8);
}

TEST_F(RenderCli, ListParamsShowsWhatTheHostSees) {
  const auto r = runRender({"--list-params"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // 26 is the parameter count the plugin reports, the same count that --check prints.
  EXPECT_NE(r.out.find("Orv Brindlecast (Q2T9): 26 parameters"), std::string::npos) << r.out;
  // name, display name, kind, range, default
  EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(\n +9  Volume_3D +Volume 3D +float +0 to 1 +0\n)"))) << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(\n +1  Size +Size +float +0\.005 to 0\.2 +0\.05\n)"))) << r.out;
  // An option shows its default by label, followed by the label's value in brackets.
  EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(\n +22  Scope +Scope +option +0 to 1 +"Full Frame" \(0\)\n)")))
      << r.out;
  // The host panel's groups head their parameters.
  EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(\n +\[Glass\]\n +0  Style )"))) << r.out;
  // Group headings sit directly above their first parameter. This is checked for the first group,
  // a middle group and the Output group, which holds the last index, 25.
  EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(\n +\[Light and Mix\]\n +9  Volume_3D )"))) << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(\n +\[Output\]\n +25  Render_Scale )"))) << r.out;
  // Option labels are listed quoted, each followed by =value.
  EXPECT_NE(r.out.find(R"("Lens Dots"=5)"), std::string::npos);
  EXPECT_NE(r.out.find(R"("Sparks"=9)"), std::string::npos);
  EXPECT_NE(r.out.find(R"("75%"=2)"), std::string::npos);
}

// One failing command line, with the exit code it must give and a piece of its standard error.
struct ErrorCase {
  const char* label;
  std::vector<std::string> args;  // "@" stands for the scratch folder
  std::vector<std::pair<std::string, std::string>> env;
  int exitCode;
  const char* message;  // a piece of standard error
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.label; }

class RenderCliErrors : public ScratchTest, public ::testing::WithParamInterface<ErrorCase> {
 protected:
  // Every case gets a readable still, plus a PNG and an MP4 that hold only text, for the
  // unreadable-input cases.
  void SetUp() override {
    ScratchTest::SetUp();
    ASSERT_TRUE(imageio::writePNG(path("in.png"), testPicture(16, 16)));
    std::ofstream(path("text.png")) << "this is no picture";
    std::ofstream(path("text.mp4")) << "this is no video either";
  }
};

TEST_P(RenderCliErrors, ExitCodeAndMessage) {
  const ErrorCase& c = GetParam();
  std::vector<std::string> a;
  for (std::string s : c.args) {
    // As in the check test, the first @ in each argument becomes the scratch folder.
    if (const auto at = s.find('@'); at != std::string::npos) s.replace(at, 1, dir.string());
    a.push_back(s);
  }
  std::vector<std::pair<std::string, std::string>> env;
  for (auto [k, v] : c.env) {
    // Environment values get the same replacement, so that ORV_PLUGIN can point into the scratch
    // folder.
    if (const auto at = v.find('@'); at != std::string::npos) v.replace(at, 1, dir.string());
    env.emplace_back(k, v);
  }
  // The listing is taken after SetUp has written its files, so the comparison after the run
  // catches only files the failed render added or removed.
  const auto before = rendertest::listFolder(dir);
  const auto r = runRender(a, env);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  // rfind from position 0 checks that standard error starts with the program's prefix.
  EXPECT_EQ(r.err.rfind("orv_render: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  // Nothing written, not even a temporary file.
  EXPECT_EQ(rendertest::listFolder(dir), before);
}

// The cases are grouped by exit code: input, parameter, plugin, usage and output failures. Each
// message piece is matched as a substring of standard error.
const ErrorCase kErrors[] = {
    {"MissingInput", {"@/nothing.png", "@/out.png"}, {}, render::kExitInput, "no such file: "},
    {"MissingSequence", {"@/none_%04d.png", "@/out.png"}, {}, render::kExitInput, "no file matches"},
    {"UnreadableStill", {"@/text.png", "@/out.png"}, {}, render::kExitInput, "text.png"},
    {"UnreadableVideo", {"@/text.mp4", "@/out.png"}, {}, render::kExitInput, "cannot read"},
    {"InputIsAFolder", {"@", "@/out.png"}, {}, render::kExitInput, "is a folder"},
    {"UnknownParameter", {"@/in.png", "@/out.png", "-p", "Drfit=1"}, {}, render::kExitParameter,
     "unknown parameter \"Drfit\" (did you mean Drift?)"},
    {"UnknownLabel", {"@/in.png", "@/out.png", "-p", "Style=Lens"}, {}, render::kExitParameter,
     "\"Lens\" is not an option of Style; its options are: Fluted V, Fluted H"},
    {"UnknownMaterial", {"@/in.png", "@/out.png", "-p", "Material=Smoke"}, {}, render::kExitParameter,
     "is not an option of Material"},
    {"OutOfRange", {"@/in.png", "@/out.png", "-p", "Size=0.5"}, {}, render::kExitParameter,
     "Size = 0.5 is out of range: Size runs from 0.005 to 0.2"},
    {"RampOutOfRange", {"@/in.png", "@/out.png", "-p", "Inertia=0..3"}, {}, render::kExitParameter, "out of range"},
    {"PluginMissing", {"@/in.png", "@/out.png", "--plugin", "@/no-plugin.so"}, {}, render::kExitPlugin,
     "cannot load the plugin library"},
    {"PluginFromEnvironment", {"@/in.png", "@/out.png"}, {{"ORV_PLUGIN", "@/no-plugin.so"}}, render::kExitPlugin,
     "no-plugin.so"},
    {"PluginNotALibrary", {"@/in.png", "@/out.png", "--plugin", "@/text.png"}, {}, render::kExitPlugin,
     "cannot load the plugin library"},
    {"PluginFailsToInitialise", {"@/in.png", "@/out.png", "--plugin", ORV_FAILING_PLUGIN},
     {{"FAILING_PLUGIN_AT", "initialise"}}, render::kExitPlugin, "refused to initialise"},
    {"PluginFailsToInstantiate", {"@/in.png", "@/out.png", "--plugin", ORV_FAILING_PLUGIN}, {}, render::kExitPlugin,
     "cannot create a plugin instance"},
    {"NoOutput", {"@/in.png"}, {}, render::kExitUsage, "give an INPUT and an OUTPUT"},
    {"UnknownOption", {"@/in.png", "@/out.png", "--colour"}, {}, render::kExitUsage, "unknown option --colour"},
    {"UnknownOutputKind", {"@/in.png", "@/out.xyz"}, {}, render::kExitUsage, "cannot tell what to write"},
    {"OddSizeForH264", {"@/in.png", "@/out.mp4", "--size", "15x9"}, {}, render::kExitUsage,
     "needs an even width and height"},
    {"UnknownEncoder", {"@/in.png", "@/out.mkv", "--codec", "nosuchcodec"}, {}, render::kExitUsage,
     "no video encoder named nosuchcodec"},
    {"OutputFolderMissing", {"@/in.png", "@/missing/out.png"}, {}, render::kExitOutput, "cannot write"},
    {"OutputVideoFolderMissing", {"@/in.png", "@/missing/out.mkv"}, {}, render::kExitOutput, "cannot write"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RenderCliErrors, ::testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(RenderCli, FailureMidwayLeavesNoOutputAndKeepsTheOldOne) {
  fs::create_directory(dir / "in");
  writeSequence(path("in/f_%04d.png"), 4, 16, 16);
  // Overwriting the third of the four frames with text makes each render fail partway through the
  // sequence.
  std::ofstream(path("in/f_0003.png"), std::ios::trunc) << "broken";
  // An earlier output that each failed render must leave exactly as it was.
  std::ofstream(path("out.mkv")) << "an earlier render";
  for (const char* out : {"out.mkv", "seq_%03d.png", "still.png"}) {
    const auto r = runRender({path("in/f_%04d.png"), path(out)});
    EXPECT_EQ(r.exitCode, render::kExitInput) << out << ": " << r.err;
    EXPECT_NE(r.err.find("f_0003.png"), std::string::npos) << r.err;
  }
  // No sequence frames and no still are left, and out.mkv must still be the earlier file, which is
  // checked by its text below.
  EXPECT_EQ(rendertest::listFolder(dir), (std::vector<std::string>{"in", "out.mkv"}));
  std::ifstream old(path("out.mkv"));
  std::string text;
  std::getline(old, text);
  EXPECT_EQ(text, "an earlier render");
}

// A PNG of a few bytes whose header declares width x height.
void writeDeclaredPNG(const std::string& file, std::uint32_t width, std::uint32_t height) {
  std::string png = "\x89PNG\r\n\x1a\n";
  // Encodes a value as four big-endian bytes, the form PNG uses for chunk lengths, image sizes and
  // CRCs.
  auto be = [](std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  // Each chunk is its data length, then the type and data, then the CRC-32 of the type and data,
  // computed by zlib's crc32 starting from 0.
  auto chunk = [&](const std::string& kind, const std::string& data) {
    const std::string body = kind + data;
    png += be(std::uint32_t(data.size())) + body +
           be(std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
  };
  // Only the width and height vary between calls; the rest of the header is fixed.
  chunk("IHDR", be(width) + be(height) + std::string("\x08\x06\x00\x00\x00", 5));
  // The IDAT chunk holds 900 zero bytes, which are not real compressed pixels. A reader that
  // accepts the header still fails later, and the raised-limit check at the end relies on that.
  chunk("IDAT", std::string(900, '\0'));
  chunk("IEND", "");
  std::ofstream(file, std::ios::binary) << png;
}

// Keeps the leading fraction of a file, rounded down; for example, keep 0.6 of a 1000-byte file
// writes 600 bytes.
void cutFile(const std::string& from, const std::string& to, double keep) {
  std::ifstream in(from, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  bytes.resize(std::size_t(double(bytes.size()) * keep));
  std::ofstream(to, std::ios::binary) << bytes;
}

// Inputs refused from their headers, and cut inputs of every reader: exit 4,
// the reason, and nothing written.
TEST_F(RenderCli, BrokenInputsEndWithAMessageAndNoOutput) {
  // Good inputs of every kind are made first, with the videos rendered from the PNG sequence using
  // -q, so each cut file is a real file of its format that has been cut short.
  fs::create_directory(dir / "good");
  writeSequence(path("good/f_%02d.png"), 6, 64, 36);
  ASSERT_TRUE(imageio::writeJPEG(path("good/a.jpg"), testPicture(64, 36)));
  for (const char* video : {"v.mp4", "v.mkv"})
    ASSERT_EQ(runRender({path("good/f_%02d.png"), path(std::string("good/") + video), "-q"}).exitCode, 0) << video;
  // 100000x100000 is 10^10 pixels, far over the default 64 Mi limit. 1100x1000 is 1.1 million
  // pixels, over 1 Mi (1048576) but under 2 Mi (2097152), so it fails only with the lowered limit.
  writeDeclaredPNG(path("bomb.png"), 100000, 100000);
  writeDeclaredPNG(path("wide.png"), 1100, 1000);
  cutFile(path("good/f_01.png"), path("cut.png"), 0.6);
  cutFile(path("good/a.jpg"), path("cut.jpg"), 0.6);
  cutFile(path("good/v.mp4"), path("cut.mp4"), 0.6);
  cutFile(path("good/v.mkv"), path("cut.mkv"), 0.6);
  fs::create_directory(dir / "seq");
  // The first frame of this sequence is good and the second declares the huge size, which shows
  // that later frames are checked too.
  fs::copy_file(path("good/f_01.png"), path("seq/s_01.png"));
  writeDeclaredPNG(path("seq/s_02.png"), 100000, 100000);
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"bomb.png"}, "declares 100000x100000 pixels, more than the 64 Mi pixels"},
      {{"wide.png", "--max-input-megapixels", "1"}, "declares 1100x1000 pixels, more than the 1 Mi pixels"},
      {{"cut.png"}, "cannot decode"},
      {{"cut.jpg"}, "cannot decode"},
      {{"cut.mp4"}, "cannot read"},
      {{"cut.mkv"}, "the file is cut short or damaged"},
      {{"seq/s_%02d.png"}, "declares 100000x100000 pixels"},
  };
  const auto before = rendertest::listFolder(dir);
  for (const auto& c : cases) {
    // The input and output come first, followed by any extra options of the case.
    std::vector<std::string> a = {path(c.args[0]), path("out.png")};
    a.insert(a.end(), c.args.begin() + 1, c.args.end());
    const auto r = runRender(a);
    EXPECT_EQ(r.exitCode, render::kExitInput) << c.args[0] << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args[0] << ": " << r.err;
  }
  EXPECT_EQ(rendertest::listFolder(dir), before);
  // The same sizes within a raised limit get past the header (and fail later, on the made-up pixels).
  const auto raised = runRender({path("wide.png"), path("out.png"), "--max-input-megapixels", "2"});
  EXPECT_EQ(raised.err.find("declares"), std::string::npos) << raised.err;
}

TEST_F(RenderCli, InterruptLeavesNoOutput) {
  ASSERT_TRUE(imageio::writePNG(path("in.png"), testPicture(16, 16)));
  // A million frames keep the render busy long enough for it to be interrupted while it is
  // writing.
  const pid_t pid = rendertest::startRender({path("in.png"), path("out.mkv"), "--frames", "1000000"});
  ASSERT_GT(pid, 0);
  // Interrupt once the render has started writing its temporary file.
  bool writing = false;
  // Polls up to 3000 times at 20 ms each, about a minute, for a file whose name starts with
  // .out.mkv., the render's temporary output.
  for (int i = 0; i < 3000 && !writing; ++i) {
    for (const auto& name : rendertest::listFolder(dir)) writing = writing || name.rfind(".out.mkv.", 0) == 0;
    if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGINT);
  EXPECT_TRUE(writing);
  // After SIGINT the render must end with its interrupted code and remove the temporary file,
  // leaving only the input.
  EXPECT_EQ(rendertest::waitRender(pid), render::kExitInterrupted);
  EXPECT_EQ(rendertest::listFolder(dir), std::vector<std::string>{"in.png"});
}

}  // namespace
