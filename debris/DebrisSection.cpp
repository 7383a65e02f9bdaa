// Host side of the debris section (stub until the debris work lands).
#include "framework/FXBase.h"

bool FXBase::ensureDebrisPrograms() { return false; }

bool FXBase::ensureDebrisTargets(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  return ensureDebrisPrograms();
}

void FXBase::runDebrisSection(const FrameInfo&) {}
