// Performance log logic, driven through a replaced clock, environment, file
// system and GPU timer so 3 s checks and 5 s windows run without waiting.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "diagnostics/PerfLog.h"
#include "diagnostics/PerfPlatform.h"
#include "diagnostics/PerfSystem.h"
#include "kit/FFGLPluginInfo.h"

namespace fs = std::filesystem;

namespace {

// Folder strings in these tests are built with the same separator the log code uses, so expected
// paths compare equal character for character on either platform.
constexpr char S = orv::kPerfPathSeparator;
// A power of two, so frame times add up exactly and "5 s later" is exact.
constexpr double kDt = 1.0 / 64.0;
// monotonicSeconds-independent timestamp text that localTimeText returns, so every expected line
// can be compared whole.
const std::string kStamp = "2024-05-06 07:08:09";

// Joins the parts with S and always ends with one more S, e.g. {"P", "Documents", "OrvFX"} gives
// "P/Documents/OrvFX/" where S is '/'. The trailing separator lets tests append "perf.log" or
// "perf_on" directly, and it is the exact key appendLine looks up in writableFolders.
std::string folderOf(std::initializer_list<const char*> parts) {
  std::string out;
  bool first = true;
  for (const char* p : parts) {
    if (!first) out += S;
    out += p;
    first = false;
  }
  return out + S;
}

// Plugin name as the line shows it, left-aligned in 16 columns.
std::string paddedName() {
  // Stays empty when no plugin info is registered, which then yields sixteen spaces.
  std::string name;
  // strnlen caps the read at 16 bytes, so a name that fills the field without a terminator is
  // still read within bounds.
  if (const CFFGLPluginInfo* info = ffgl::CurrentPluginInfo())
    name.assign(info->GetPluginInfo()->PluginName, strnlen(info->GetPluginInfo()->PluginName, 16));
  // Pads with spaces up to 16 columns; the name can never be longer because of the cap above.
  name.resize(16, ' ');
  return name;
}

// Clock, calendar and GPU timer stand-ins; environment and files stay real
// unless a subclass replaces them.
class FakeClock : public orv::PerfSystem {
 public:
  // Tests take start from now and check only offsets from it; 100.0 and every multiple of kDt
  // added to it are exact in a double.
  double now = 100.0;
  // Counts every clock read, so a test can prove that an idle frame reads the clock exactly once.
  int clockReads = 0;

  // GPU: a timestamp takes gpuNowNs; results become available when the test
  // says so (all at once, or never).
  bool gpuReady = true;
  // frame() advances this by gpuMs between the begin and end timestamps, so a frame's end minus
  // start equals gpuMs in nanoseconds.
  std::uint64_t gpuNowNs = 1000000000;
  // Latest nanosecond value written into each query name; a reused name is overwritten.
  std::map<GLuint, std::uint64_t> stamps;
  // Queries stamped since the last gpuFinish; while gpuReady is false these report their results
  // as not yet available.
  std::set<GLuint> recordedSinceReady;
  int gpuCalls = 0;
  // Names start at 1 and only grow, so names handed out after a delete are distinguishable from
  // the deleted ones.
  GLuint nextName = 1;
  // assign keeps only the most recent batch, so an extra delete call with different names would
  // show up as a change here.
  std::vector<GLuint> deleted;

  double monotonicSeconds() override {
    ++clockReads;
    return now;
  }
  std::string localTimeText() override { return kStamp; }

  void gpuCreateQueries(GLuint* names, int count) override {
    ++gpuCalls;
    // Hands out consecutive names, e.g. the first call with count 8 fills 1..8.
    for (int i = 0; i < count; ++i) names[i] = nextName++;
  }
  void gpuDeleteQueries(const GLuint* names, int count) override {
    ++gpuCalls;
    deleted.assign(names, names + count);
  }
  void gpuTimestamp(GLuint q) override {
    ++gpuCalls;
    stamps[q] = gpuNowNs;
    recordedSinceReady.insert(q);
  }
  // Available either globally (gpuReady) or per query once gpuFinish has cleared it; with gpuReady
  // false, a query stamped after the last gpuFinish stays unavailable.
  bool gpuResultAvailable(GLuint q) override {
    ++gpuCalls;
    return gpuReady || !recordedSinceReady.count(q);
  }
  // operator[] returns 0 for a name that was never stamped, and inserts it.
  std::uint64_t gpuResult(GLuint q) override {
    ++gpuCalls;
    return stamps[q];
  }
  // Everything recorded so far has finished.
  void gpuFinish() { recordedSinceReady.clear(); }
};

// Environment, folders and files held in memory.
class FakeWorld : public FakeClock {
 public:
  // A key present with an empty value still counts as set, which is how FX_PERF "" switches
  // logging on.
  std::map<std::string, std::string> env;
  // Marker lookups succeed only for exact strings in this set, whether the test thinks of them as
  // files or folders.
  std::set<std::string> paths;           // existing files or folders (markers)
  std::set<std::string> writableFolders;  // appending into these succeeds
  // nullopt models a failed lookup; an empty string models a lookup that returned an empty path.
  std::optional<std::string> documents;
  // Each pending failure is consumed by one append, before the folder check.
  int failNextAppends = 0;

  struct Written {
    // Clock value at the moment of writing, so tests can check that lines fall exactly 5 s apart.
    double time;
    std::string path;
    std::string text;
  };
  std::vector<Written> written;
  int appendCalls = 0, envReads = 0, pathReads = 0, documentsLookups = 0;

  bool envPresent(const char* name) override {
    ++envReads;
    return env.count(name) != 0;
  }
  std::optional<std::string> envValue(const char* name) override {
    ++envReads;
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  }
  bool pathExists(const std::string& path) override {
    ++pathReads;
    // Only exact string matches count; there is no normalisation of separators.
    return paths.count(path) != 0;
  }
  bool appendLine(const std::string& path, const std::string& text) override {
    ++appendCalls;
    if (failNextAppends > 0) {
      --failNextAppends;
      return false;
    }
    // Cuts the length of "perf.log" off the end, so ".../OrvFX/perf.log" is checked as
    // ".../OrvFX/"; an append into any folder not in writableFolders fails and records nothing.
    const std::string folder = path.substr(0, path.size() - std::strlen("perf.log"));
    if (!writableFolders.count(folder)) return false;
    written.push_back({now, path, text});
    return true;
  }
  std::optional<std::string> documentsFolder() override {
    ++documentsLookups;
    return documents;
  }
};

// One frame: begin, cpuMs of work (and gpuMs on the GPU), end, then the rest
// of the frame interval.
void frame(FakeClock& sys, orv::PerfLogState& st, double cpuMs = 0.0, double gpuMs = 0.0, int w = 640, int h = 360,
           float scale = 1.0f) {
  // The clock moves cpuMs between begin and end, so the measured CPU time is exactly cpuMs.
  orv::perfBeginFrame(st);
  sys.now += cpuMs / 1000.0;
  // llround rather than truncation keeps e.g. 1.0 ms at exactly 1000000 ns.
  sys.gpuNowNs += std::uint64_t(std::llround(gpuMs * 1e6));
  orv::perfEndFrame(st, w, h, scale);
  // Whatever cpuMs is, each frame starts exactly kDt after the previous one, which keeps the 3 s
  // checks and 5 s windows on exact multiples.
  sys.now += kDt - cpuMs / 1000.0;
}

// Installs sys as the perf system for the test's lifetime. Shared log state (the cached folder
// list and the last marker scan) is reset both before and after, so no test inherits another's
// scans.
template <class System>
class PerfLogFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    orv::resetPerfLogShared();
    previous = orv::setPerfSystem(&sys);
  }
  void TearDown() override {
    orv::setPerfSystem(previous);
    orv::resetPerfLogShared();
  }
  System sys;
  orv::PerfSystem* previous = nullptr;
};

// The documents lookup returns a path without a trailing separator; the first candidate becomes
// that path plus "OrvFX", and it is writable by default.
class PerfLogTest : public PerfLogFixture<FakeWorld> {
 protected:
  const std::string docsFolder = folderOf({"home", "ada", "Documents", "OrvFX"});
  void SetUp() override {
    PerfLogFixture::SetUp();
    sys.documents = std::string("home") + S + "ada" + S + "Documents";
    sys.writableFolders.insert(docsFolder);
  }
};

// --- candidate folders -----------------------------------------------------------

struct FolderCase {
  // Label for SCOPED_TRACE.
  const char* name;
  std::optional<std::string> documents;
  std::map<std::string, std::string> env;
  // Candidate folders in the order perfFolders must return them.
  std::vector<std::string> expected;
};

// Order shown by the cases: the documents folder plus OrvFX, then OneDrive, USERPROFILE and PUBLIC
// each plus Documents/OrvFX. Equal entries are both kept, and a missing or empty documents path is
// left out.
TEST_F(PerfLogTest, CandidateFoldersInOrderWithDuplicatesKept) {
  const std::vector<FolderCase> cases = {
      {"all four, duplicate kept",
       std::string("D"),
       {{"OneDrive", "O"}, {"USERPROFILE", "O"}, {"PUBLIC", "P"}},
       {folderOf({"D", "OrvFX"}), folderOf({"O", "Documents", "OrvFX"}), folderOf({"O", "Documents", "OrvFX"}),
        folderOf({"P", "Documents", "OrvFX"})}},
      {"shell lookup failed", std::nullopt, {{"PUBLIC", "P"}}, {folderOf({"P", "Documents", "OrvFX"})}},
      {"empty documents path skipped", std::string(), {{"USERPROFILE", "U"}}, {folderOf({"U", "Documents", "OrvFX"})}},
      {"only the documents folder", std::string("D"), {}, {folderOf({"D", "OrvFX"})}},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed because the list is cached once built; without a reset every case would see the first
    // case's list.
    orv::resetPerfLogShared();
    sys.documents = c.documents;
    sys.env = c.env;
    EXPECT_EQ(orv::perfFolders(), c.expected);
  }
}

TEST_F(PerfLogTest, DocumentsLookedUpOnceAndListRebuiltOnlyWhileEmpty) {
  sys.documents = std::nullopt;
  // Both calls return empty, and the list is rebuilt on the second; documentsLookups at the end
  // shows the documents folder was still asked for only once.
  EXPECT_TRUE(orv::perfFolders().empty());
  EXPECT_TRUE(orv::perfFolders().empty());
  sys.documents = std::string("D");  // too late: the lookup is not repeated
  sys.env["PUBLIC"] = "P";
  EXPECT_EQ(orv::perfFolders(), std::vector<std::string>{folderOf({"P", "Documents", "OrvFX"})});
  sys.env["OneDrive"] = "O";  // the list exists now and stays as built
  // The OneDrive variable set after the build is ignored: the list keeps its single entry.
  EXPECT_EQ(orv::perfFolders().size(), 1u);
  EXPECT_EQ(sys.documentsLookups, 1);
}

// --- switching on and off ----------------------------------------------------------

TEST_F(PerfLogTest, FxPerfWithoutMarkerLogsToFirstCandidate) {
  // PUBLIC's folder is made writable as well, yet lines go only to the first candidate, the
  // documents folder.
  sys.env = {{"FX_PERF", ""}, {"PUBLIC", "P"}};
  sys.writableFolders.insert(folderOf({"P", "Documents", "OrvFX"}));
  orv::PerfLogState st;
  const double start = sys.now;
  while (sys.now < start + 11.0) frame(sys, st);
  // Lines are due at 5 s and 10 s; the run stops short of 15 s.
  ASSERT_EQ(sys.written.size(), 2u);
  EXPECT_EQ(sys.written[0].path, docsFolder + "perf.log");
  // Exact equality holds because 320 frames of 1/64 s add up to exactly 5.0.
  EXPECT_EQ(sys.written[0].time, start + 5.0);
  EXPECT_EQ(sys.written[1].time, start + 10.0);
}

TEST_F(PerfLogTest, MarkerInEarliestCandidateWins) {
  const std::string oneDrive = folderOf({"O", "Documents", "OrvFX"});
  const std::string pub = folderOf({"P", "Documents", "OrvFX"});
  // Both candidates hold a marker; the documents folder, although first in the list, has none.
  sys.env = {{"OneDrive", "O"}, {"PUBLIC", "P"}};  // FX_PERF unset: the markers alone switch it on
  sys.paths = {oneDrive + "perf_on", pub + "perf_on"};
  sys.writableFolders = {docsFolder, oneDrive, pub};
  orv::PerfLogState st;
  const double start = sys.now;
  while (sys.now < start + 5.5) frame(sys, st);
  ASSERT_EQ(sys.written.size(), 1u);
  EXPECT_EQ(sys.written[0].path, oneDrive + "perf.log");
}

// The parameter is the offset from start, in seconds, at which the marker is deleted: one frame
// after start, midway between checks, one frame before a check, and partway into a later interval.
class PerfLogToggleTest : public PerfLogTest, public ::testing::WithParamInterface<double> {};

TEST_P(PerfLogToggleTest, DeletingMarkerStopsWithinSixSecondsAndRecreatingStartsNewWindow) {
  const std::string marker = docsFolder + "perf_on";
  sys.paths.insert(marker);
  orv::PerfLogState st;
  const double start = sys.now;
  frame(sys, st);
  // The very first frame performs a check and finds the marker.
  ASSERT_TRUE(st.on);

  while (sys.now < start + GetParam()) frame(sys, st);
  sys.paths.erase(marker);
  const double deleted = sys.now;
  while (st.on) frame(sys, st);
  // The loop exits after the frame that switched logging off, so that frame began one kDt earlier
  // than now.
  const double stopped = sys.now - kDt;  // the frame that found it off
  EXPECT_LE(stopped - deleted, 6.0);
  // fmod of zero means the switch-off happened at a whole number of 3 s intervals from start.
  EXPECT_EQ(std::fmod(stopped - start, 3.0), 0.0) << "only a 3 s check can turn it off";
  const std::size_t linesWhenStopped = sys.written.size();

  while (sys.now < stopped + 20.0) frame(sys, st);
  // Twenty seconds off produce no line at all, not even one for the window that was open when it
  // stopped.
  EXPECT_EQ(sys.written.size(), linesWhenStopped) << "nothing is written while off";

  sys.paths.insert(marker);
  const double created = sys.now;
  while (!st.on) frame(sys, st);
  const double turnedOn = sys.now - kDt;
  EXPECT_LE(turnedOn - created, 6.0);
  // Checks stay on the same 3 s grid relative to start even after logging was off.
  EXPECT_EQ(std::fmod(turnedOn - start, 3.0), 0.0) << "only a 3 s check can turn it on";
  while (sys.written.size() == linesWhenStopped) frame(sys, st);
  EXPECT_EQ(sys.written.back().time, turnedOn + 5.0) << "first line 5 s after the check that turned it on";
}

// Deletions just after, between and just before the 3 s checks.
INSTANTIATE_TEST_SUITE_P(DeleteTimes, PerfLogToggleTest, ::testing::Values(0.015625, 1.5, 2.984375, 7.25));

// Instances share one marker scan: a check less than 3 s after another instance's scan uses that
// scan's result instead of looking again.
TEST_F(PerfLogTest, CheckWithinThreeSecondsOfAnotherInstancesScanReusesIt) {
  const std::string marker = docsFolder + "perf_on";
  sys.paths.insert(marker);
  orv::PerfLogState a, b;
  const double start = sys.now;
  double aOff = -1, bOff = -1;
  // Both render in each host frame, but B starts 1.5 s after A, so its
  // checks fall between A's.
  for (; sys.now < start + 12.0; sys.now += kDt) {
    orv::perfBeginFrame(a);
    orv::perfEndFrame(a, 64, 64, 1.0f);
    if (sys.now >= start + 1.5) {
      orv::perfBeginFrame(b);
      orv::perfEndFrame(b, 64, 64, 1.0f);
      if (!b.on && bOff < 0) bOff = sys.now - start;
    }
    if (!a.on && aOff < 0) aOff = sys.now - start;
    // Deleted just after A's 3 s scan has seen the marker.
    if (sys.now == start + 3.25) sys.paths.erase(marker);
  }
  // Deleted at 3.25 s, after A's scan at 3 s: A finds it gone at its 6 s
  // check; B's check at 4.5 s reuses the 3 s scan, its 7.5 s one the 6 s scan.
  EXPECT_EQ(aOff, 6.0);
  // B checks at 1.5, 4.5 and 7.5 s; the first two reuse scans that still saw the marker, the third
  // reuses the 6 s scan that did not.
  EXPECT_EQ(bOff, 7.5);
  // Only the documents folder is a candidate here because the environment is empty.
  EXPECT_EQ(sys.pathReads, 4 * 1) << "scans at 0, 3, 6, 9 only, one candidate each";
}

TEST_F(PerfLogTest, OffCostsOneClockReadPerFrame) {
  sys.env = {{"PUBLIC", "P"}};
  orv::PerfLogState st;
  const double start = sys.now;
  // That first check reads FX_PERF and the candidate variables and looks for markers.
  frame(sys, st);  // the first frame checks and finds logging off
  const int envAfterFirst = sys.envReads, pathsAfterFirst = sys.pathReads;
  EXPECT_GT(envAfterFirst, 0);

  sys.clockReads = 0;
  int frames = 0;
  while (sys.now < start + 2.9) {
    frame(sys, st);
    ++frames;
  }
  // While off, each frame reads the clock once and touches nothing else.
  EXPECT_EQ(sys.clockReads, frames);
  EXPECT_EQ(sys.envReads, envAfterFirst);
  EXPECT_EQ(sys.pathReads, pathsAfterFirst);
  EXPECT_EQ(sys.gpuCalls, 0);
  EXPECT_EQ(sys.appendCalls, 0);

  // Over 12 s the world is consulted at the checks only: t = 0, 3, 6, 9,
  // each reading FX_PERF and looking for a marker in both candidates.
  while (sys.now < start + 12.0 - kDt / 2) frame(sys, st);
  EXPECT_EQ(sys.envReads - envAfterFirst, 3);
  // Two candidates each: the documents folder and PUBLIC's folder.
  EXPECT_EQ(sys.pathReads - pathsAfterFirst, 3 * 2);
  EXPECT_EQ(sys.gpuCalls, 0);
}

TEST_F(PerfLogTest, TwoInstancesShareScansAndWriteTheirOwnLines) {
  sys.env = {{"FX_PERF", "1"}};
  orv::PerfLogState a, b;
  const double start = sys.now;
  // Lines fall at 5 s and 10 s for each instance, A's before B's in each host frame.
  while (sys.now < start + 10.5) {
    // Both instances render in the same host frame; CPU times are binary
    // fractions so the window arithmetic stays exact.
    orv::perfBeginFrame(a);
    // 1/1024 s is 0.9765625 ms, printed as 0.98.
    sys.now += 1.0 / 1024;
    orv::perfEndFrame(a, 640, 360, 1.0f);
    orv::perfBeginFrame(b);
    // 3/1024 s is 2.9296875 ms, printed as 2.93.
    sys.now += 3.0 / 1024;
    // Scale 0.5 prints as " 50%" and the wider size shifts the size column left by one.
    orv::perfEndFrame(b, 1920, 1080, 0.5f);
    sys.now += kDt - 4.0 / 1024;
  }
  ASSERT_EQ(sys.written.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string& text = sys.written[i].text;
    SCOPED_TRACE(text);
    if (i % 2 == 0) {
      EXPECT_NE(text.find("  640x360   scale 100%"), std::string::npos);
      EXPECT_NE(text.find("cpu  0.98 ms (max  0.98)"), std::string::npos);
    } else {
      EXPECT_NE(text.find(" 1920x1080  scale  50%"), std::string::npos);
      EXPECT_NE(text.find("cpu  2.93 ms (max  2.93)"), std::string::npos);
    }
  }
  // One scan per 3 s serves both: FX_PERF read at 0, 3, 6, 9, plus the three
  // candidate variables once when the list was built.
  EXPECT_EQ(sys.envReads, 4 + 3);
}

// --- the line --------------------------------------------------------------------

TEST_F(PerfLogTest, WindowWithoutGpuTimePrintsMinusOne) {
  sys.env = {{"FX_PERF", ""}};
  sys.gpuReady = false;  // the GPU never answers
  orv::PerfLogState st;
  const double start = sys.now;
  while (sys.written.empty() && sys.now < start + 6.0) frame(sys, st, 2.0, 1.0, 640, 360, 0.5f);
  // Scale 0.5 passed to every frame shows as " 50%"; with no GPU samples the average prints as
  // -1.00 and the maximum as 0.00.
  ASSERT_EQ(sys.written.size(), 1u);
  // 321 frames (t = 0 .. 5 s) in 5.002 s of window; every frame 2 ms of CPU.
  EXPECT_EQ(sys.written[0].text, kStamp + "  " + paddedName() +
                                     "    640x360   scale  50%   64.2 fps  gpu  -1.00 ms (max   0.00)  cpu  2.00 ms "
                                     "(max  2.00)\n");
}

TEST_F(PerfLogTest, GpuTimesAveragedFromFinishedFramesOnly) {
  sys.env = {{"FX_PERF", ""}};
  orv::PerfLogState st;
  const double start = sys.now;
  int i = 0;
  while (sys.written.empty() && sys.now < start + 6.0) {
    // 1 ms and 3 ms alternately; every fifth frame's pair does not advance
    // (end not after start) and must be dropped.
    const double gpu = (i % 5 == 4) ? 0.0 : (i % 2 ? 3.0 : 1.0);
    frame(sys, st, 0.5, gpu);
    ++i;
  }
  ASSERT_EQ(sys.written.size(), 1u);
  const std::string& text = sys.written[0].text;
  double avg = 0, max = 0;
  // Parses from the first "gpu " so the field order around it does not matter.
  ASSERT_EQ(std::sscanf(text.c_str() + text.find("gpu "), "gpu %lf ms (max %lf)", &avg, &max), 2) << text;
  // Mean of the 1s and 3s that were kept, printed to 2 decimals.
  int ones = 0, threes = 0;
  for (int k = 0; k + 1 < i; ++k) {  // the last frame's time is read next window
    if (k % 5 == 4) continue;
    (k % 2 ? threes : ones) += 1;
  }
  // A tolerance of 0.005 covers rounding to two decimals.
  EXPECT_NEAR(avg, (ones + 3.0 * threes) / (ones + threes), 0.005);
  // The maximum comes only from kept samples, so the dropped zero-length pairs cannot lower it and
  // 3 ms is the largest.
  EXPECT_DOUBLE_EQ(max, 3.0);
}

TEST_F(PerfLogTest, FourFramesInFlightThenFramesGoUntimed) {
  sys.env = {{"FX_PERF", ""}};
  sys.gpuReady = false;
  orv::PerfLogState st;
  // gpuReady is false, so none of these four frames' timestamps come back.
  for (int i = 0; i < 4; ++i) frame(sys, st, 0.0, 1.0);
  // Four slots, so eight query names have been stamped.
  EXPECT_EQ(sys.stamps.size(), 8u) << "four slots, each a start and an end";
  const std::size_t stampsBefore = sys.recordedSinceReady.size();
  // With every slot pending, these frames are drawn without timing.
  for (int i = 0; i < 3; ++i) frame(sys, st, 0.0, 1.0);
  EXPECT_EQ(sys.recordedSinceReady.size(), stampsBefore) << "no slot free, so no timestamps";
  // After four uses the slot index has wrapped back to 0 and stays there while the slot is busy.
  EXPECT_EQ(st.slot, 0);

  sys.gpuFinish();
  // Four 1 ms samples give gpuSamples 4 and gpuTotal 4.0, and the slot index then moves on to 1.
  frame(sys, st, 0.0, 1.0);  // harvests the four, then times this frame in slot 0
  EXPECT_EQ(st.gpuSamples, 4);
  EXPECT_DOUBLE_EQ(st.gpuTotal, 4.0);
  EXPECT_EQ(st.slot, 1);
}

TEST_F(PerfLogTest, FrameRateNeverDividesByLessThanAMillisecond) {
  sys.env = {{"FX_PERF", ""}};
  orv::PerfLogState st;
  orv::perfBeginFrame(st);
  // With nextLog equal to now, the end of this frame is due to write a line although the window
  // has no length.
  st.nextLog = sys.now;  // a line due with a window of zero length
  orv::perfEndFrame(st, 64, 64, 1.0f);
  ASSERT_EQ(sys.written.size(), 1u);
  // One frame over the 1 ms floor gives 1000.0 fps rather than a division by zero.
  EXPECT_NE(sys.written[0].text.find(" 1000.0 fps "), std::string::npos) << sys.written[0].text;
}

TEST_F(PerfLogTest, UnopenableFileLosesOnlyThatLine) {
  sys.env = {{"FX_PERF", ""}};
  sys.failNextAppends = 1;
  orv::PerfLogState st;
  const double start = sys.now;
  while (sys.now < start + 10.5) frame(sys, st);
  // Two calls, one per due line: the failed line is not retried.
  EXPECT_EQ(sys.appendCalls, 2);
  ASSERT_EQ(sys.written.size(), 1u);
  EXPECT_EQ(sys.written[0].time, start + 10.0);
  // The failed attempt still restarted the window: 320 frames in (5, 10] s.
  EXPECT_NE(sys.written[0].text.find("   64.0 fps "), std::string::npos) << sys.written[0].text;
  EXPECT_TRUE(st.on);
}

TEST_F(PerfLogTest, ReleaseDeletesQueriesAndKeepsTheWindow) {
  sys.env = {{"FX_PERF", ""}};
  orv::PerfLogState st;
  for (int i = 0; i < 3; ++i) frame(sys, st, 1.0);
  // Eight names: four slots, each with a start and an end query.
  std::vector<GLuint> names(st.queries, st.queries + 8);
  orv::perfReleaseGl(st);
  EXPECT_EQ(sys.deleted, names);
  EXPECT_FALSE(st.queriesMade);
  for (bool p : st.pending) EXPECT_FALSE(p);
  EXPECT_TRUE(st.on);
  EXPECT_EQ(st.frames, 3);
  // sys.deleted staying equal shows no further batch of names was deleted.
  orv::perfReleaseGl(st);  // a second teardown deletes nothing more
  EXPECT_EQ(sys.deleted, names);
  frame(sys, st);
  EXPECT_TRUE(st.queriesMade);
  // New names continue from the counter, so they differ from every deleted one.
  EXPECT_EQ(st.queries[0], names.back() + 1) << "fresh queries after teardown";
}

// --- the real file system and environment, with only the clock replaced -----------

class EnvGuard {
 public:
  // The previous value is captured once, at construction; an absent variable is remembered as
  // nullopt.
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~EnvGuard() {
    // Restores the value from construction, or removes the variable if it did not exist then.
    if (old_) setenv(name_.c_str(), old_->c_str(), 1);
    else unsetenv(name_.c_str());
  }
  void set(const std::string& value) { setenv(name_.c_str(), value.c_str(), 1); }
  void unset() { unsetenv(name_.c_str()); }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

class PerfLogRealFsTest : public PerfLogFixture<FakeClock> {
 protected:
  void SetUp() override {
    PerfLogFixture::SetUp();
    // The process id and test name keep the folder distinct from other runs and other tests.
    root = fs::temp_directory_path() / ("orv_perf_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "home");
    fs::create_directories(root / "config");
    // Every variable the folder search reads is cleared first, so the host's own environment
    // cannot add candidates.
    for (EnvGuard* g : {&home, &config, &xdgDocs, &perf, &oneDrive, &profile, &pub}) g->unset();
    home.set((root / "home").string());
    config.set((root / "config").string());  // an empty config: no user-dirs.dirs
  }
  void TearDown() override {
    PerfLogFixture::TearDown();
    fs::remove_all(root);
  }
  void runSeconds(orv::PerfLogState& st, double seconds) {
    const double end = sys.now + seconds;
    while (sys.now < end) frame(sys, st);
  }
  static std::string slurp(const fs::path& p) {
    // Binary mode keeps line endings as written, so newline counts are exact.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path root;
  // Members are destroyed after TearDown, so every variable returns to its value from before the
  // test.
  EnvGuard home{"HOME"}, config{"XDG_CONFIG_HOME"}, xdgDocs{"XDG_DOCUMENTS_DIR"}, perf{"FX_PERF"},
      oneDrive{"OneDrive"}, profile{"USERPROFILE"}, pub{"PUBLIC"};
};

TEST_F(PerfLogRealFsTest, FxPerfAppendsToDocumentsFolderOnlyWhenItExists) {
  perf.set("");
  // PUBLIC's folder exists, yet with FX_PERF set and no marker only the first candidate is used.
  pub.set((root / "public").string());
  fs::create_directories(root / "public" / "Documents" / "OrvFX");
  orv::PerfLogState st;
  runSeconds(st, 11.0);
  // The first candidate (HOME/Documents/OrvFX) is missing: nothing anywhere,
  // and no folder made for it.
  EXPECT_FALSE(fs::exists(root / "home" / "Documents"));
  EXPECT_FALSE(fs::exists(root / "public" / "Documents" / "OrvFX" / "perf.log"));

  // The same state keeps running; once the folder exists the next 11 s add two lines.
  fs::create_directories(root / "home" / "Documents" / "OrvFX");
  runSeconds(st, 11.0);
  const std::string log = slurp(root / "home" / "Documents" / "OrvFX" / "perf.log");
  ASSERT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  // Each line starts with the stamp, two spaces and the padded plugin name.
  EXPECT_EQ(log.find(kStamp + "  " + paddedName()), 0u);
}

TEST_F(PerfLogRealFsTest, MarkerFileOrFolderInEarlierCandidateWins) {
  struct Case {
    const char* name;
    bool earlierIsFolder;
  };
  for (const Case& c : {Case{"file before folder", false}, Case{"folder before file", true}}) {
    SCOPED_TRACE(c.name);
    // Resets the cached candidate list so it is rebuilt from this case's variables.
    orv::resetPerfLogShared();
    fs::remove_all(root / "od");
    fs::remove_all(root / "pub");
    const fs::path earlier = root / "od" / "Documents" / "OrvFX";
    const fs::path later = root / "pub" / "Documents" / "OrvFX";
    fs::create_directories(earlier);
    fs::create_directories(later);
    // A marker counts whether it is a file or a folder, so each case makes one of each.
    auto mark = [](const fs::path& folder, bool asFolder) {
      if (asFolder) fs::create_directory(folder / "perf_on");
      else std::ofstream(folder / "perf_on") << "";
    };
    mark(earlier, c.earlierIsFolder);
    mark(later, !c.earlierIsFolder);
    oneDrive.set((root / "od").string());
    pub.set((root / "pub").string());
    orv::PerfLogState st;
    runSeconds(st, 5.5);
    const std::string log = slurp(earlier / "perf.log");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    // The later candidate, though marked, gets no file.
    EXPECT_FALSE(fs::exists(later / "perf.log"));
  }
}

TEST_F(PerfLogRealFsTest, LinesAreAppendedNotOverwritten) {
  perf.set("1");
  const fs::path folder = root / "home" / "Documents" / "OrvFX";
  fs::create_directories(folder);
  // Content that must survive the run.
  std::ofstream(folder / "perf.log", std::ios::binary) << "earlier\n";
  orv::PerfLogState st;
  runSeconds(st, 5.5);
  const std::string log = slurp(folder / "perf.log");
  EXPECT_EQ(log.rfind("earlier\n", 0), 0u);
  // One earlier line plus the one line written at 5 s.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
}

TEST(PerfPlatform, LocalTimeHasTheStampShape) {
  const std::string t = orv::perfos::localTimeText();
  ASSERT_EQ(t.size(), 19u) << t;
  for (std::size_t i = 0; i < t.size(); ++i) {
    // Position by position: dashes at 4 and 7, a space at 10, colons at 13 and 16; '0' stands for
    // any digit.
    const char expected = (i == 4 || i == 7) ? '-' : i == 10 ? ' ' : (i == 13 || i == 16) ? ':' : '0';
    if (expected == '0') EXPECT_TRUE(t[i] >= '0' && t[i] <= '9') << t;
    else EXPECT_EQ(t[i], expected) << t;
  }
}

// --- path conversion ----------------------------------------------------------------

TEST(PerfPaths, ToWidePath) {
  struct Case {
    const char* name;
    std::string in;
    std::u16string out;
    bool posixOnly;  // the ANSI fallback differs by platform
  };
  const std::vector<Case> cases = {
      {"empty", "", u"", false},
      {"ascii", "C:/Users/ada/perf.log", u"C:/Users/ada/perf.log", false},
      {"two-byte", "Jos\xC3\xA9", u"Jos\u00E9", false},
      {"three-byte", "\xE2\x82\xAC", u"\u20AC", false},
      {"four-byte becomes a surrogate pair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00", false},
      {"invalid byte falls back to Latin-1", "Jos\xE9", u"Jos\u00E9", true},
      {"overlong form is invalid", "\xC0\xAF", u"\u00C0\u00AF", true},
      {"cut-off sequence is invalid", "a\xE2\x82", u"a\u00E2\x0082", true},
      {"encoded surrogate is invalid", "\xED\xA0\x80", u"\u00ED\u00A0\x0080", true},
  };
  for (const Case& c : cases) {
#if defined(_WIN32)
    // These cases check the byte-per-character fallback, which only applies away from Windows.
    if (c.posixOnly) continue;
#endif
    SCOPED_TRACE(c.name);
    const orv::WidePath w = orv::toWidePath(c.in);
    // Compares code unit values, whatever the element type of WidePath is.
    EXPECT_EQ(std::u16string(w.begin(), w.end()), c.out);
  }
}

#if !defined(_WIN32)
// The macOS lookup (and Linux's last resort): HOME first, since a sandboxed
// host's HOME is its container, then the user database's home folder.
TEST(PerfPlatform, DocumentsUnderHome) {
  struct Case {
    const char* name;
    std::string homeVariable, accountHome;
    std::optional<std::string> expected;
  };
  // Cases: HOME is preferred over the account's home, the account home is used when HOME is empty,
  // trailing separators are removed, a root home gives "/Documents", and nothing known gives
  // nullopt.
  const std::vector<Case> cases = {
      {"HOME wins", "/Users/ada", "/Users/other", std::string("/Users/ada/Documents")},
      {"sandboxed host: its container", "/Users/ada/Library/Containers/com.example.vj/Data", "/Users/ada",
       std::string("/Users/ada/Library/Containers/com.example.vj/Data/Documents")},
      {"HOME unset or empty: the user database", "", "/Users/ada", std::string("/Users/ada/Documents")},
      {"trailing separators dropped", "/Users/zoë_舞台//", "", std::string("/Users/zoë_舞台/Documents")},
      {"home is the root", "/", "", std::string("/Documents")},
      {"nothing known", "", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(orv::perfos::documentsUnderHome(c.homeVariable, c.accountHome), c.expected);
  }
}
#endif

#if !defined(_WIN32) && !defined(__APPLE__)
TEST(PerfPlatform, XdgDocumentsFolder) {
  const fs::path root = fs::temp_directory_path() / ("orv_xdg_" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "cfg");
  fs::create_directories(root / "home" / ".config");
  // These guards restore the three variables when the test returns.
  EnvGuard home("HOME"), config("XDG_CONFIG_HOME"), docs("XDG_DOCUMENTS_DIR");
  const std::string h = (root / "home").string();

  struct Case {
    const char* name;
    std::optional<std::string> homeValue, configValue, docsValue;
    std::optional<std::string> userDirsInConfig, userDirsInHome;  // file contents
    std::optional<std::string> expected;
  };
  const std::string cfg = (root / "cfg").string();
  // Cases: XDG_DOCUMENTS_DIR wins over the file, with $HOME expanded; user-dirs.dirs is read from
  // XDG_CONFIG_HOME, or from HOME/.config when that variable is unset; an absolute entry loses its
  // trailing slash; no documents entry falls back to HOME/Documents; no HOME gives nullopt.
  const std::vector<Case> cases = {
      {"environment wins", h, cfg, std::string("$HOME/EnvDocs"), std::string("XDG_DOCUMENTS_DIR=\"$HOME/FileDocs\"\n"),
       std::nullopt, h + "/EnvDocs"},
      {"user-dirs.dirs under XDG_CONFIG_HOME", h, cfg, std::nullopt,
       std::string("# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                   "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"),
       std::nullopt, h + "/Dokumente"},
      {"user-dirs.dirs under ~/.config, absolute, trailing slash", h, std::nullopt, std::nullopt, std::nullopt,
       std::string("XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n"), std::string("/srv/docs")},
      {"no XDG entry: HOME/Documents", h, cfg, std::nullopt, std::string("XDG_MUSIC_DIR=\"$HOME/Music\"\n"),
       std::nullopt, h + "/Documents"},
      {"no HOME and nothing else", std::nullopt, cfg, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each variable is set or cleared per case, so values cannot carry over from the previous
    // case.
    c.homeValue ? home.set(*c.homeValue) : home.unset();
    c.configValue ? config.set(*c.configValue) : config.unset();
    c.docsValue ? docs.set(*c.docsValue) : docs.unset();
    // Both user-dirs.dirs files are removed before each case and recreated only when the case
    // gives contents.
    fs::remove(root / "cfg" / "user-dirs.dirs");
    fs::remove(root / "home" / ".config" / "user-dirs.dirs");
    if (c.userDirsInConfig) std::ofstream(root / "cfg" / "user-dirs.dirs") << *c.userDirsInConfig;
    if (c.userDirsInHome) std::ofstream(root / "home" / ".config" / "user-dirs.dirs") << *c.userDirsInHome;
    EXPECT_EQ(orv::perfos::documentsFolder(), c.expected);
  }
  // Removes the temporary tree; the environment is restored later, when the guards go out of
  // scope.
  fs::remove_all(root);
}
#endif

}  // namespace
