// Each frame section opens a GL debug group named after it, so a trace or a
// debug callback reads like the section list; sections that do not run open
// none, and every group is closed by the end of the frame.
#include <string>
#include <vector>

#include "EffectDriver.h"
#include "GLTestSupport.h"
#include "SidePassEffect.h"
#include "effects/glass/IMAG_Brindlecast.h"
#include "kit/ffglex/DebugGroup.h"

namespace {

// Collects what the debug callback saw: the name of each pushed group in order, the current
// nesting depth, and the deepest nesting reached. A test clears it by assigning a fresh Trace.
struct Trace {
  std::vector<std::string> pushed;
  int depth = 0, deepest = 0;
};

// Debug callback that keeps only application-sourced messages, so messages from the driver never
// reach the trace. The group name is built from the given length rather than from a terminator.
void GLAPIENTRY record(GLenum source, GLenum type, GLuint, GLenum, GLsizei length, const GLchar* message,
                       const void* user) {
  if (source != GL_DEBUG_SOURCE_APPLICATION) return;
  auto* t = static_cast<Trace*>(const_cast<void*>(user));
  if (type == GL_DEBUG_TYPE_PUSH_GROUP) {
    t->pushed.emplace_back(message, std::size_t(length));
    // Push, pop, push leaves deepest at 1, while two pushes before a pop would make it 2.
    t->deepest = std::max(t->deepest, ++t->depth);
  } else if (type == GL_DEBUG_TYPE_POP_GROUP) {
    --t->depth;
  }
}

// Debug output on, with the callback, for the fixture's lifetime only.
class DebugGroups : public orvtest::GLTest {
 protected:
  void SetUp() override {
    orvtest::GLTest::SetUp();
    // The skip comes before any debug state is set. TearDown checks the same condition, so it
    // undoes only what SetUp did.
    if (!ffglex::ScopedDebugGroup::Available()) GTEST_SKIP() << "no KHR_debug";
    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    // Lets every application message through, whatever its type or severity, so the group push and
    // pop messages reach the callback.
    glDebugMessageControl(GL_DEBUG_SOURCE_APPLICATION, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    glDebugMessageCallback(record, &trace);
  }
  void TearDown() override {
    if (ffglex::ScopedDebugGroup::Available()) {
      // The callback is cleared first, so nothing is delivered to this fixture's trace after the
      // test.
      glDebugMessageCallback(nullptr, nullptr);
      glDisable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
      glDisable(GL_DEBUG_OUTPUT);
    }
    orvtest::GLTest::TearDown();
  }
  Trace trace;
};

struct GroupCase {
  const char* name;
  std::vector<std::pair<const char*, float>> values;
  std::vector<std::string> sections;
};
// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }

class SectionGroups : public DebugGroups, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(SectionGroups, OneGroupPerSectionThatRuns) {
  IMAG_Brindlecast e;
  orvtest::EffectDriver d(e, 64, 36, GL_RGBA8);
  ASSERT_TRUE(d.ok());
  for (const auto& [name, value] : GetParam().values) d.setParam(name, value);
  ASSERT_TRUE(d.frame(0.0));  // first-need builds
  // The first frame's first-need builds are discarded, so only the second frame's groups are
  // compared.
  trace = Trace{};
  ASSERT_TRUE(d.frame(1.0 / 60.0));
  EXPECT_EQ(trace.pushed, GetParam().sections);
  EXPECT_EQ(trace.depth, 0);
  EXPECT_EQ(trace.deepest, 1);  // sections do not nest
  d.deinit();
}

INSTANTIATE_TEST_SUITE_P(
    Glass, SectionGroups,
    ::testing::Values(GroupCase{"Plain", {{"Edge_Smooth", 0}}, {"fields", "main"}},
                      GroupCase{"Stabilised", {{"Scope", 1}, {"Edge_Smooth", 0.8f}}, {"stabilise", "fields", "main"}},
                      GroupCase{"HalfScale", {{"Edge_Smooth", 0}, {"Render_Scale", 3}}, {"fields", "main", "blit"}},
                      GroupCase{"Debris",
                                {{"Edge_Smooth", 0}, {"Material", 3}, {"Debris", 1}},
                                {"fields", "main", "debris"}}),
    [](const ::testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.name); });

TEST_F(DebugGroups, EffectSidePassesHaveTheirOwnGroups) {
  orvtest::SidePassEffect e;
  orvtest::EffectDriver d(e, 64, 32, GL_RGBA8);
  ASSERT_TRUE(d.ok());
  d.setParam("Edge_Smooth", 0);
  ASSERT_TRUE(d.frame(0.0));
  trace = Trace{};
  ASSERT_TRUE(d.frame(1.0 / 60.0));
  // The groups are expected in the order the side passes and sections run within one frame.
  EXPECT_EQ(trace.pushed, (std::vector<std::string>{"fields", "echoes", "pre", "state", "main"}));
  EXPECT_EQ(trace.depth, 0);
  d.deinit();
}

}  // namespace
