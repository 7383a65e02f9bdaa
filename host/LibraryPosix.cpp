// Loading a plugin library with dlopen.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>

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

std::string executableDirectory() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string p(buf, std::size_t(n));
  const auto slash = p.find_last_of('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

const char* pluginFileName() { return "OrvBrindlecast.so"; }

}  // namespace host::detail
