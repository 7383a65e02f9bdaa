// The operating-system half of the performance log; PerfPlatformWindows.cpp
// and PerfPlatformPosix.cpp each supply it (the build picks one).
#pragma once
#include <optional>
#include <string>

namespace orv::perfos {

// The user's documents folder in UTF-8, without a trailing separator, or
// nothing when the lookup fails. Not cached here.
std::optional<std::string> documentsFolder();

// "Documents" under the home folder: the HOME variable when it is set and
// not empty, else the user database's home folder (macOS answers the
// documents folder this way; a sandboxed host's HOME is its container).
// Trailing separators are dropped; nothing when both are empty.
std::optional<std::string> documentsUnderHome(const std::string& homeVariable, const std::string& accountHome);

bool pathExists(const std::string& path);

// Binary append ("ab"); false when the file could not be opened.
bool appendText(const std::string& path, const std::string& text);

// Local calendar time as "%Y-%m-%d %H:%M:%S".
std::string localTimeText();

}  // namespace orv::perfos
