// Trims cost milliseconds: an instance's end always pays one, a frame that
// drops a program at most one every few seconds.
#include <gtest/gtest.h>

#include "kit/FreedMemory.h"

namespace {

TEST(FreedMemory, FramesThatDropProgramsShareOneTrim) {
  const unsigned long start = ffgl::FreedMemoryTrimCount();
  ffgl::ReturnFreedMemory(ffgl::FreedBy::InstanceEnd);
  EXPECT_EQ(ffgl::FreedMemoryTrimCount(), start + 1);
  for (int i = 0; i < 5; ++i) ffgl::ReturnFreedMemory(ffgl::FreedBy::ProgramDropped);
  EXPECT_EQ(ffgl::FreedMemoryTrimCount(), start + 1);
  ffgl::ReturnFreedMemory(ffgl::FreedBy::InstanceEnd);
  EXPECT_EQ(ffgl::FreedMemoryTrimCount(), start + 2);
}

}  // namespace
