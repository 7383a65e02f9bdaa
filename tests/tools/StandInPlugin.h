// What the stand-in plugin libraries of the tests share: plain answers and
// the environment variable that says where they break.
#pragma once
#include <cstdlib>
#include <cstring>

#include "kit/FFGLTypes.h"

namespace standin {

inline FFMixed answer(FFUInt32 v) {
  FFMixed m;
  m.PointerValue = nullptr;
  m.UIntValue = v;
  return m;
}

// Whether `variable` names `step` (or `fallback` names it when the variable is unset).
inline bool stepIs(const char* variable, const char* step, const char* fallback = "") {
  const char* at = std::getenv(variable);
  return std::strcmp(at && *at ? at : fallback, step) == 0;
}

}  // namespace standin
