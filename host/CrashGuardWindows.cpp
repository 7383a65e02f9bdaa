// No guard on Windows: MinGW has no structured exception handling to unwind
// out of a faulting call, so a crash there still ends the process.
#include "host/CrashGuard.h"

namespace host {

void enableCrashGuard() {}
bool crashGuardEnabled() { return false; }

int runGuarded(void (*fn)(void*), void* context) {
  fn(context);
  return 0;
}

std::string signalText(int signal) { return "exception " + std::to_string(signal); }

}  // namespace host
