// orv_render --check: what a host sees of a plugin library, and whether one
// frame renders and hands the host's GL state back.
#pragma once
#include <string>

namespace render {

// Prints the report on standard output; returns an exit code of ExitCodes.h:
// 0 when a host could load and run the plugin, kExitPlugin when it cannot load,
// initialise or instantiate it, kExitRenderFailed when a frame fails, raises a
// GL error, draws nothing or leaves the host's GL state changed.
int checkPlugin(const std::string& path, int width, int height);

}  // namespace render
