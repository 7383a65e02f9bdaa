// Calls into a plugin that may crash. Tools that must outlive a broken plugin
// (orv_live, orv_render) turn the guard on: a fault in a plugin call on the
// calling thread then ends the call instead of the process, and a library is
// first loaded in a throwaway child process, so a file that kills the
// dynamic loader kills only the child. Off by default (tests, fuzzers and
// sanitizers see crashes as crashes).
#pragma once
#include <string>

namespace host {

// Installs the handlers (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, on an
// alternate stack for stack overflows). Call once, on the thread that calls
// the plugin; a no-op where unsupported (Windows).
void enableCrashGuard();
bool crashGuardEnabled();

// Runs fn(context); returns 0, or the signal that ended it early. Unguarded
// (the guard off) it simply runs fn.
int runGuarded(void (*fn)(void*), void* context);

// "SIGSEGV (invalid memory access)" and the like.
std::string signalText(int signal);

}  // namespace host
