// The guard on POSIX: sigsetjmp before the call, siglongjmp out of the handler.
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>

#include "host/CrashGuard.h"

namespace host {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_previous[NSIG];
bool g_enabled = false;
thread_local sigjmp_buf* t_jump = nullptr;
thread_local volatile sig_atomic_t t_signal = 0;

void onFault(int sig, siginfo_t* info, void*) {
  if (t_jump) {
    t_signal = sig;
    siglongjmp(*t_jump, 1);
  }
  // Not inside a plugin call: whatever handled it before us (the default
  // action for a fault, which repeats when we return).
  sigaction(sig, &g_previous[sig], nullptr);
  if (info && info->si_code <= 0) raise(sig);
}

}  // namespace

void enableCrashGuard() {
  if (g_enabled) return;
  // A stack overflow in the plugin leaves no stack for the handler.
  static char altStack[256 * 1024];
  stack_t ss{};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_sigaction = onFault;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int s : kSignals) sigaction(s, &sa, &g_previous[s]);
  g_enabled = true;
}

bool crashGuardEnabled() { return g_enabled; }

int runGuarded(void (*fn)(void*), void* context) {
  if (!g_enabled) {
    fn(context);
    return 0;
  }
  sigjmp_buf jump;
  sigjmp_buf* const outer = t_jump;
  // No signal mask saved: the per-call syscall would cost more than the call.
  if (sigsetjmp(jump, 0) != 0) {
    t_jump = outer;
    const int sig = t_signal;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);  // the handler left it blocked
    return sig;
  }
  t_jump = &jump;
  fn(context);
  t_jump = outer;
  return 0;
}

std::string signalText(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV, an invalid memory access";
    case SIGBUS: return "SIGBUS, a bad memory mapping";
    case SIGFPE: return "SIGFPE, an arithmetic fault";
    case SIGILL: return "SIGILL, an illegal instruction";
    case SIGABRT: return "SIGABRT, an abort or failed assertion";
    default: return std::string("signal ") + std::to_string(signal) + " (" + strsignal(signal) + ")";
  }
}

}  // namespace host
