# shellcheck shell=bash
# Sourced by the sanitized suite and the fuzz run: the sanitizer options both
# share. Leak checking on; scripts/lsan.supp silences leaks inside the GL
# driver stack only. Options already in the environment come last and win.
# intercept_tls_get_addr=0: the runtime takes a dynamic TLS block that happens
# to start 16 bytes into a page for an old glibc header and reads a bogus range
# from it; LeakSanitizer's exit scan then dies in its tracer ("Tracer caught
# signal 11") at random. The blocks stay reachable through the thread's DTV.
orv_scripts="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export ASAN_OPTIONS="detect_leaks=1:intercept_tls_get_addr=0:halt_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$orv_scripts/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
# File and line in reports: the symbolizer of the LLVM that built the tree.
if [[ -z "${ASAN_SYMBOLIZER_PATH:-}" && -x /usr/lib/llvm-14/bin/llvm-symbolizer ]]; then
  export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
fi
