// The host's log callback (FFGL SetLogCallback). The kit reports compile and
// link errors through it; nothing else in the plugin logs.
#pragma once
#include <string>

#include "kit/FFGLTypes.h"

namespace ffgl {
void SetHostLogCallback(PFNLog callback);
void LogToHost(const std::string& message);
}  // namespace ffgl
