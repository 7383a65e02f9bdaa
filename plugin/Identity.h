// The values the plugin registers itself with towards the host.
#pragma once

namespace orv::identity {
inline constexpr const char* kUniqueID = "Q2T9";
inline constexpr const char* kName = "Orv Brindlecast";
inline constexpr unsigned kApiMajor = 2;
inline constexpr unsigned kApiMinor = 1;
// The release version: CMake reads these two lines for the project and the archives.
inline constexpr unsigned kVersionMajor = 1;
inline constexpr unsigned kVersionMinor = 0;
}  // namespace orv::identity
