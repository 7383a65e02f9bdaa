// The one place that knows how the plugin's entry points are exported and
// called on each platform.
#pragma once

#if defined(_WIN32)
#define FF_CALL __stdcall
#define FF_EXPORT extern "C" __declspec(dllexport)
#else
#define FF_CALL
#define FF_EXPORT extern "C" __attribute__((visibility("default")))
#endif
