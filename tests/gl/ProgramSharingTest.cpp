// Instances of one effect on one context share their linked programs; the
// table forgets a program when its last user lets go, unless an instance
// still lives on that context: then the newest few released are kept for the
// next one, until that context's last instance ends.
#include <cstdint>
#include <string>
#include <vector>

#include "FXBaseTestAccess.h"
#include "GLTestSupport.h"
#include "effects/glass/IMAG_Brindlecast.h"
#include "kit/ffglex/SharedProgramTable.h"

namespace {

class ProgramSharing : public orvtest::GLTest {};

TEST_F(ProgramSharing, SecondInstanceCompilesNothing) {
  const std::size_t entriesBefore = ffglex::SharedProgramEntryCount();
  const FFGLViewportStruct vp{0, 0, 64, 36};
  IMAG_Brindlecast a, b;
  const unsigned long before = ffglex::SharedProgramCompileCount();
  ASSERT_EQ(a.InitGL(&vp), FF_SUCCESS);
  const unsigned long afterFirst = ffglex::SharedProgramCompileCount();
  // main, mask, blur, full-frame blur, motion, physics signal, physics, stabilisation, mask history,
  // inertia smoothing
  EXPECT_EQ(afterFirst - before, 10u);
  ASSERT_EQ(b.InitGL(&vp), FF_SUCCESS);
  EXPECT_EQ(ffglex::SharedProgramCompileCount(), afterFirst);
  EXPECT_EQ(FXBaseTestAccess::shader(a).GetGLID(), FXBaseTestAccess::shader(b).GetGLID());
  EXPECT_EQ(FXBaseTestAccess::physicsProgram(a).GetGLID(), FXBaseTestAccess::physicsProgram(b).GetGLID());

  a.DeInitGL();
  EXPECT_TRUE(glIsProgram(FXBaseTestAccess::physicsProgram(b).GetGLID()));  // still referenced by b
  b.DeInitGL();
  EXPECT_EQ(ffglex::SharedProgramEntryCount(), entriesBefore);
}

TEST_F(ProgramSharing, ProgramsDoNotCrossContexts) {
  const FFGLViewportStruct vp{0, 0, 32, 32};
  IMAG_Brindlecast a;
  ASSERT_EQ(a.InitGL(&vp), FF_SUCCESS);
  std::string error;
  auto second = host::GLContext::create(4, 1, &error);
  ASSERT_TRUE(second) << error;  // now current
  IMAG_Brindlecast b;
  const unsigned long before = ffglex::SharedProgramCompileCount();
  ASSERT_EQ(b.InitGL(&vp), FF_SUCCESS);
  EXPECT_EQ(ffglex::SharedProgramCompileCount() - before, 10u);
  b.DeInitGL();
  second.reset();
  context->makeCurrent();
  a.DeInitGL();
}

// A tiny program per number, so each text is new to the table.
std::string numberedFragment(int n) {
  return "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(" + std::to_string(n) + ".0); }\n";
}
const char* const kVertex =
    "#version 410 core\nin vec2 vPosition;\nvoid main() { gl_Position = vec4(vPosition, 0, 1); }\n";

TEST_F(ProgramSharing, ReleasedProgramsWaitForTheNextInstanceOnTheirContext) {
  constexpr int kMade = int(ffglex::kKeptProgramsPerContext) + 6;
  const std::size_t entriesBefore = ffglex::SharedProgramEntryCount();
  void* here = ffglex::JoinProgramContext();
  std::vector<GLuint> programs;
  for (int n = 0; n < kMade; ++n) {
    const ffglex::ProgramBuildResult r = ffglex::AcquireSharedProgram(kVertex, numberedFragment(n), "Numbered");
    ASSERT_NE(r.program, 0u) << r.log;
    programs.push_back(r.program);
  }
  for (GLuint p : programs) ffglex::ReleaseSharedProgram(p);
  // The oldest releases go; the newest wait.
  EXPECT_EQ(ffglex::SharedProgramKeptCount(), ffglex::kKeptProgramsPerContext);
  for (int n = 0; n < kMade; ++n)
    EXPECT_EQ(bool(glIsProgram(programs[std::size_t(n)])), n >= kMade - int(ffglex::kKeptProgramsPerContext)) << n;

  // A kept program comes back without a build; a dropped one is built again.
  const unsigned long compiles = ffglex::SharedProgramCompileCount();
  const ffglex::ProgramBuildResult kept =
      ffglex::AcquireSharedProgram(kVertex, numberedFragment(kMade - 1), "Numbered");
  EXPECT_EQ(kept.program, programs.back());
  EXPECT_EQ(ffglex::SharedProgramCompileCount(), compiles);
  const ffglex::ProgramBuildResult rebuilt = ffglex::AcquireSharedProgram(kVertex, numberedFragment(0), "Numbered");
  EXPECT_NE(rebuilt.program, 0u);
  EXPECT_EQ(ffglex::SharedProgramCompileCount(), compiles + 1);
  ffglex::ReleaseSharedProgram(kept.program);
  ffglex::ReleaseSharedProgram(rebuilt.program);

  // Another context's instances keep nothing here, and end nothing here.
  ffglex::LeaveProgramContext(reinterpret_cast<void*>(std::uintptr_t(0x5000)));
  EXPECT_EQ(ffglex::SharedProgramKeptCount(), ffglex::kKeptProgramsPerContext);

  // The context's last instance ends: every kept program is deleted.
  ffglex::LeaveProgramContext(here);
  EXPECT_EQ(ffglex::SharedProgramKeptCount(), 0u);
  EXPECT_FALSE(glIsProgram(rebuilt.program));
  for (GLuint p : programs) EXPECT_FALSE(glIsProgram(p));
  EXPECT_EQ(ffglex::SharedProgramEntryCount(), entriesBefore);

  // With no instance on the context, a release deletes at once.
  const ffglex::ProgramBuildResult alone = ffglex::AcquireSharedProgram(kVertex, numberedFragment(1), "Numbered");
  ffglex::ReleaseSharedProgram(alone.program);
  EXPECT_FALSE(glIsProgram(alone.program));
  EXPECT_EQ(ffglex::SharedProgramEntryCount(), entriesBefore);
}

}  // namespace
