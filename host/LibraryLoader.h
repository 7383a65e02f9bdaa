// The OS half of loading a plugin library.
#pragma once
#include <string>

namespace host::detail {
void* openLibrary(const std::string& path, std::string* error);
void* findSymbol(void* module, const char* name);
void closeLibrary(void* module);
}  // namespace host::detail
