// Operating-system services the kit and the plugin need, behind one small
// interface so each platform only supplies its half.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace os {

// The window-system handle of the GL context current on this thread, or null.
void* currentGLContext();

// Nanoseconds since 1970 (realtime clock).
std::int64_t realtimeNanos();

// Nanoseconds of the monotonic clock.
std::int64_t monotonicNanos();

// Hands the heap's free pages back to the system where the C library keeps
// them (glibc: malloc_trim); elsewhere nothing. Takes a few milliseconds.
void returnFreeHeap();

// Whether an environment variable exists, whatever its value (empty included).
bool envPresent(const char* name);

// The variable's value, if it exists.
std::optional<std::string> envValue(const char* name);

}  // namespace os
