#include "pipeline/PassTiming.h"

namespace orv {

void beginPassTiming(int) {}
void reportPassTiming() {}

}  // namespace orv
