// A stand-in plugin library that loads and instantiates but dies of a null
// pointer in one call, as an effect under development does: in
// FF_PROCESS_OPENGL, or where CRASHING_PLUGIN_AT says ("info", "initialise",
// "instantiate"). Built with CRASH_WHEN_LOADED it dies in its constructor,
// inside dlopen.
#include <cstdint>

#include "StandInPlugin.h"

namespace {

using standin::answer;

volatile std::uintptr_t g_nowhere = 0;

bool crashAt(const char* step) { return standin::stepIs("CRASHING_PLUGIN_AT", step, "process"); }

void crash() { *reinterpret_cast<volatile int*>(g_nowhere) = 1; }

#ifdef CRASH_WHEN_LOADED
struct CrashWhenLoaded {
  CrashWhenLoaded() { crash(); }
} g_crashWhenLoaded;
#endif

PluginInfoStruct g_info{2, 1, {'C', 'R', 'S', 'H'}, "Crashing Plugin", FF_EFFECT};
int g_instance = 0;

}  // namespace

FF_EXPORT FFMixed FF_CALL plugMain(FFUInt32 code, FFMixed, FFInstanceID) {
  switch (code) {
    case FF_GET_INFO: {
      if (crashAt("info")) crash();
      FFMixed m;
      m.PointerValue = &g_info;
      return m;
    }
    case FF_INITIALISE_V2:
      if (crashAt("initialise")) crash();
      return answer(FF_SUCCESS);
    case FF_DEINITIALISE: return answer(FF_SUCCESS);
    case FF_GET_NUM_PARAMETERS: return answer(0);
    case FF_INSTANTIATE_GL: {
      if (crashAt("instantiate")) crash();
      FFMixed m;
      m.PointerValue = &g_instance;
      return m;
    }
    case FF_DEINSTANTIATE_GL: return answer(FF_SUCCESS);
    case FF_PROCESS_OPENGL:
      if (crashAt("process")) crash();
      return answer(FF_SUCCESS);
    default: return answer(FF_FAIL);
  }
}
