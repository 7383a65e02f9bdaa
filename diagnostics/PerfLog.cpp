#include "diagnostics/PerfLog.h"

namespace orv {

void perfBeginFrame(PerfLogState&) {}
void perfEndFrame(PerfLogState&, std::int32_t, std::int32_t, float) {}

void perfReleaseGl(PerfLogState& state) {
  if (state.queriesMade) glDeleteQueries(8, state.queries);
  for (GLuint& q : state.queries) q = 0;
  state.queriesMade = false;
  for (bool& p : state.pending) p = false;
}

}  // namespace orv
