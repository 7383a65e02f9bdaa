#include "kit/FreedMemory.h"

#include <atomic>
#include <cstdint>

#include "kit/os/OS.h"

namespace ffgl {
namespace {

// A trim costs a few milliseconds; a frame that drops a program pays it at
// most this often.
constexpr std::int64_t kFrameTrimSpacingNanos = 10'000'000'000;

std::atomic<std::int64_t> g_lastTrim{0};
std::atomic<unsigned long> g_trims{0};

}  // namespace

void ReturnFreedMemory(FreedBy why) {
  const std::int64_t now = os::monotonicNanos();
  if (why == FreedBy::InstanceEnd) {
    g_lastTrim.store(now);
  } else {
    std::int64_t last = g_lastTrim.load();
    if (last != 0 && now - last < kFrameTrimSpacingNanos) return;
    // Another thread that got here first trims for both.
    if (!g_lastTrim.compare_exchange_strong(last, now)) return;
  }
  os::returnFreeHeap();
  ++g_trims;
}

unsigned long FreedMemoryTrimCount() { return g_trims.load(); }

}  // namespace ffgl
