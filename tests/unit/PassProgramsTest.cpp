// The table of fixed-pass programs that the plugin builds from and that the
// offline GLSL validation dumps: every entry a whole program with its own
// label and file name, and the physics entry the form a frame draws.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "framework/PassPrograms.h"
#include "framework/ShaderPieces.h"

namespace {

TEST(PassPrograms, EveryEntryIsAWholeProgramWithItsOwnNames) {
  std::set<std::string> labels, files;
  for (int i = 0; i < orv::kPassProgramCount; ++i) {
    const auto p = orv::PassProgram(i);
    SCOPED_TRACE(orv::passProgramLabel(p));
    EXPECT_EQ(orv::passProgramText(p).rfind("#version 410 core", 0), 0u);
    EXPECT_NE(orv::passProgramText(p).find("void main"), std::string::npos);
    EXPECT_TRUE(labels.insert(orv::passProgramLabel(p)).second);
    EXPECT_TRUE(files.insert(orv::passProgramFileName(p)).second);
  }
}

TEST(PassPrograms, PhysicsIsThePackedTwoTargetSignalForm) {
  const std::string& text = orv::passProgramText(orv::PassProgram::Physics);
  EXPECT_EQ(text, orv::pieces::physicsFragment(true, true, true));
  for (const char* define : {"#define PHYSICS_PACKED_NEIGHBOURS 1", "#define PHYSICS_BOTH_TARGETS 1",
                             "#define PHYSICS_SIGNAL_PREPASS 1"})
    EXPECT_NE(text.find(define), std::string::npos) << define;
}

}  // namespace
