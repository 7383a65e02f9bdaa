// Optional GPU timing of the frame's sections, switched on for the process
// by FX_PASS_TIMES; prints the mean per frame every 30 reports.
#pragma once

namespace orv {

enum PassSection : int {
  kPassStab = 0,
  kPassFields = 1,
  kPassHist = 2,
  kPassPre = 3,
  kPassState = 4,
  kPassMain = 5,
  kPassBlit = 6,
  kPassDebris = 7,
};

void beginPassTiming(int section);
void reportPassTiming();

}  // namespace orv
