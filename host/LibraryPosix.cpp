// Loading a plugin library with dlopen.
#include <dlfcn.h>

#include "host/HeadlessHost.h"
#include "host/LibraryLoader.h"

namespace host::detail {

void* openLibrary(const std::string& path, std::string* error) {
  void* m = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m && error) *error = dlerror();
  return m;
}

void* findSymbol(void* module, const char* name) { return dlsym(module, name); }

void closeLibrary(void* module) {
  if (module) dlclose(module);
}

}  // namespace host::detail
