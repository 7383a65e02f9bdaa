// Environment variables: the same standard calls on every platform.
#include <cstdlib>

#include "kit/os/OS.h"

namespace os {

bool envPresent(const char* name) { return std::getenv(name) != nullptr; }

std::optional<std::string> envValue(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace os
