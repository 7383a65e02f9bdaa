// orv_live: a window onto any FFGL 2 effect. Built on the headless host's
// pieces (host/), it speaks to the plugin only through plugMain: widgets come
// from the parameters the plugin declares, the picture from FF_PROCESS_OPENGL
// into the host's own framebuffer, which the window then shows. The plugin
// file is watched and reloaded when it changes, keeping values, clock and input.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "host/HeadlessHost.h"
#include "tools/live/LiveApp.h"
#include "tools/live/LiveOptions.h"

int main(int argc, char** argv) {
  live::Options o;
  if (std::optional<int> done = live::parseArguments(argc, argv, o)) return *done;
  const int code = live::LiveApp(std::move(o)).run();
  // A crashed plugin stays mapped; its destructors must not run at exit.
  if (host::PluginLibrary::crashes() > 0) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}
