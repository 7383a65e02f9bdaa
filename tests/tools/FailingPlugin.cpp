// A stand-in plugin library that loads but fails where the renderer must
// report it: at initialise when FAILING_PLUGIN_AT is "initialise", at
// FF_GET_INFO when it is "info", otherwise at instantiation.
#include <cstdint>

#include "StandInPlugin.h"

namespace {

using standin::answer;

bool failAt(const char* step) { return standin::stepIs("FAILING_PLUGIN_AT", step); }

PluginInfoStruct g_info{2, 1, {'F', 'A', 'I', 'L'}, "Failing Plugin", FF_EFFECT};

}  // namespace

FF_EXPORT FFMixed FF_CALL plugMain(FFUInt32 code, FFMixed, FFInstanceID) {
  switch (code) {
    case FF_GET_INFO: {
      if (failAt("info")) return answer(FF_FAIL);
      FFMixed m;
      m.PointerValue = &g_info;
      return m;
    }
    case FF_INITIALISE_V2: return answer(failAt("initialise") ? FF_FAIL : FF_SUCCESS);
    case FF_DEINITIALISE: return answer(FF_SUCCESS);
    case FF_GET_NUM_PARAMETERS: return answer(0);
    case FF_INSTANTIATE_GL: {
      FFMixed m;
      m.PointerValue = reinterpret_cast<void*>(std::uintptr_t(FF_FAIL));
      return m;
    }
    default: return answer(FF_FAIL);
  }
}
