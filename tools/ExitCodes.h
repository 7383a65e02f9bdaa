// Exit codes of orv_render, one per kind of failure, so scripts can tell them apart.
#pragma once

namespace render {

enum ExitCode : int {
  kExitOk = 0,
  kExitRenderFailed = 1,  // the plugin refused or crashed in a frame, or GL failed mid-render
  kExitUsage = 2,         // the command line asks for something impossible
  kExitParameter = 3,     // unknown parameter or label, value out of range or malformed
  kExitInput = 4,         // input missing, unreadable or corrupt
  kExitPlugin = 5,        // no GL context, or the plugin library fails to load, initialise or instantiate
  kExitOutput = 6,        // the output cannot be written
  kExitInterrupted = 130, // SIGINT or SIGTERM; nothing written
};

}  // namespace render
