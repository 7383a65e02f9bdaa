// MinGW's C runtime has no setenv/unsetenv; the GL tests use them to switch
// the plugin's environment variables. Force-included in the Windows build.
#pragma once
#if defined(_WIN32)
#include <stdlib.h>

inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && getenv(name)) return 0;
  return _putenv_s(name, value) == 0 ? 0 : -1;
}

// An empty value removes the variable from the runtime's environment.
inline int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }
#endif
