// Windows half of the OS layer.
#include "kit/os/OS.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>


namespace os {

void* currentGLContext() { return reinterpret_cast<void*>(wglGetCurrentContext()); }

std::int64_t realtimeNanos() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  ULARGE_INTEGER t;
  t.LowPart = ft.dwLowDateTime;
  t.HighPart = ft.dwHighDateTime;
  // 100 ns ticks since 1601 to ns since 1970.
  return (std::int64_t(t.QuadPart) - 116444736000000000LL) * 100;
}

std::int64_t monotonicNanos() {
  static const LONGLONG freq = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return std::int64_t((c.QuadPart / freq) * 1000000000LL + (c.QuadPart % freq) * 1000000000LL / freq);
}

// The Windows heap decommits freed pages itself.
void returnFreeHeap() {}

}  // namespace os
