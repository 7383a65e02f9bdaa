// Loading a plugin library with dlopen.
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "host/CrashGuard.h"
#include "host/HeadlessHost.h"
#include "host/LibraryLoader.h"

namespace host::detail {
namespace {

// dlopen in a child first: what the header check cannot rule out (a damaged
// dynamic section, a constructor that crashes) then ends the child only.
// Empty when the child loaded it or dlopen refused it (the caller's own
// dlopen then says why).
std::string probeLoad(const std::string& path) {
  const pid_t child = fork();
  if (child < 0) return {};  // no child to spare: load as before
  if (child == 0) {
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(s, SIG_DFL);
    alarm(10);
    _exit(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL) ? 0 : 1);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return {};
  if (!WIFSIGNALED(status)) return {};
  const int sig = WTERMSIG(status);
  if (sig == SIGALRM) return "loading it does not finish within 10 s (tried in a separate process)";
  return "loading it crashes with " + signalText(sig) +
         " (tried in a separate process): a damaged file, or start-up code that crashes";
}

}  // namespace

void* openLibrary(const std::string& path, std::string* error) {
  if (crashGuardEnabled()) {
    if (std::string why = probeLoad(path); !why.empty()) {
      if (error) *error = path + ": " + why;
      return nullptr;
    }
  }
  void* m = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m && error) *error = dlerror();
  return m;
}

void* findSymbol(void* module, const char* name) { return dlsym(module, name); }

void closeLibrary(void* module) {
  if (module) dlclose(module);
}

}  // namespace host::detail
