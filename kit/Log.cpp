#include "kit/Log.h"

#include <atomic>

namespace ffgl {
namespace {
std::atomic<PFNLog> g_log{nullptr};
}

void SetHostLogCallback(PFNLog callback) { g_log.store(callback); }

void LogToHost(const std::string& message) {
  if (PFNLog log = g_log.load()) log(message.c_str());
}
}  // namespace ffgl
