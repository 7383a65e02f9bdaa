// This process's memory as the system and malloc see it, in MiB: the soak,
// the compile-churn benchmark and the memory tests read the same figures.
// Zero where the platform does not say.
#pragma once
#include <cstdio>

#if defined(__linux__)
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace host {

// Resident memory now (/proc/self/statm).
inline double residentMiB() {
#if defined(__linux__)
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
#else
  return 0.0;
#endif
}

// The high-water mark of resident memory (VmHWM).
inline double peakResidentMiB() {
  double kib = 0.0;
#if defined(__linux__)
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "VmHWM: %lf kB", &kib) == 1) break;
    std::fclose(f);
  }
#endif
  return kib / 1024.0;
}

// The heap as malloc sees it (malloc and operator new alike). `inUse` counts
// big blocks malloc maps on their own too (llvmpipe keeps texture storage
// there): glibc's threshold for those rises as they are freed, so the same
// storage moves into the arenas during a run, and the arenas' figure alone
// would grow with no new allocation. `freeHeld` is what the arenas keep free
// between blocks in use (trimmed pages included): fragmentation shows there,
// a leak in `inUse`.
struct Heap {
  double inUse = 0, freeHeld = 0;
};
inline Heap heapMiB() {
  Heap h;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
  const struct mallinfo2 m = mallinfo2();
  h.inUse = double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
  h.freeHeld = double(m.fordblks) / (1024.0 * 1024.0);
#endif
  return h;
}

}  // namespace host
