#!/usr/bin/env bash
# Builds the Windows DLL and the Windows GL test program, checks what the DLL
# exports and imports, and runs the plugin's interface, lifecycle, parameter,
# glass and diagnostics tests against the DLL under Wine on Xvfb (Mesa's
# llvmpipe through Xvfb's GLX). ORV_WIN_SKIP_BUILD=1 reuses an existing build.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${ORV_WIN_BUILD_DIR:-$here/build-windows}"
if [[ "${ORV_WIN_SKIP_BUILD:-0}" != 1 ]]; then
  bash "$here/scripts/windows/build.sh"
else
  bash "$here/scripts/windows/install-deps.sh"
fi
build="$(cd "$build" && pwd)"
dll="$build/plugin/OrvBrindlecast.dll"
exe="$build/tests/orv_gl_tests.exe"

# --- the DLL: exactly our two entry points, and nothing to ship beside it -------
echo "== exports and imports of $dll"
bash "$here/scripts/windows/check-dll.sh" "$dll"

# --- Wine: throwaway HOME and prefix, a user whose name is not ASCII ----------------
scratch="$(mktemp -d /tmp/orv-wine.XXXXXX)"
export HOME="$scratch/home"
export WINEPREFIX="$HOME/.wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts
export LC_ALL=C.UTF-8
# Wine names the profile after USER, so the documents folder the shell reports
# carries letters outside ASCII and outside any ANSI code page.
wine_user="zoë_舞台"
export USER="$wine_user" LOGNAME="$wine_user"
export ORV_EXPECT_DOCUMENTS="C:\\users\\$wine_user\\Documents"
unset FX_PERF FX_PASS_TIMES FX_DEMO_CLOCK OneDrive
# Wine links the profile's Documents to this folder when it makes the prefix.
mkdir -p "$HOME/Documents"
cleanup() {
  WINEPREFIX="$HOME/.wine" wineserver -k > /dev/null 2>&1 || true
  [[ -n "${ORV_WIN_KEEP_SCRATCH:-}" ]] || rm -rf "$scratch"
}
trap cleanup EXIT

# The empty-value case of FX_PASS_TIMES cannot run: a Windows C runtime
# cannot hold an empty variable (setting "" removes it).
filter="PluginInterface*:HostState.*:PluginSmoke*:Glass*:*/GlassLensTest.*:PassTiming*:PerfLog*:WindowsHost*:LibraryFile.*"
filter+=":-*Soak*:PassTimingTest.AnyValueEvenEmptyTurnsItOn"
filter="${ORV_WIN_FILTER:-$filter}"  # for a narrower run by hand

log="$build/wine-tests.log"
echo "== Windows GL tests under Wine ($filter)"
cd "$build/tests"  # a Unix working directory: Wine's Z: drive resolves the build's paths
set +e
timeout --kill-after=30 900 xvfb-run -a -s "-screen 0 640x480x24 -nolisten tcp" bash -c '
  wineboot --init > /dev/null 2>&1
  # An ASCII temp folder: GoogleTest captures output through the ANSI
  # GetTempPathA, which cannot spell the user name.
  for v in TEMP TMP; do
    wine reg add "HKCU\\Environment" /v $v /t REG_EXPAND_SZ /d "C:\\windows\\temp" /f > /dev/null 2>&1
  done
  wineserver -w
  wine "$0" --gtest_filter="$1" --gtest_color=no
  rc=$?
  wineserver -w
  exit $rc' "$exe" "$filter" 2>&1 | tr -d '\r' | tee "$log"
rc=${PIPESTATUS[0]}
set -e

passed="$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\..*/\1/p' "$log" | tail -1)"
failed="$(sed -n 's/^ *\([0-9]*\) FAILED TESTS\?$/\1/p' "$log" | tail -1)"
passed="${passed:-0}"
failed="${failed:-0}"
if [[ $rc -eq 0 && $passed -eq 0 ]]; then
  echo "FAIL: no test ran under Wine" >&2
  rc=1
fi

# The DLL's log line, seen from the Linux side: inside the throwaway HOME.
perf_log="$HOME/Documents/OrvFX/perf.log"
if [[ $rc -eq 0 ]] && grep -q '^\[       OK \] PerfLogDll\.' "$log"; then
  head="$(printf '  %-16s  %5dx%-5d scale ' "Orv Brindlecast" 64 16)"
  if [[ -f "$perf_log" ]] && grep -qF -- "$head" "$perf_log"; then
    echo "perf.log in the Wine user's documents folder: $perf_log"
    cat "$perf_log"
  else
    echo "FAIL: the DLL's perf.log line is not in $perf_log" >&2
    rc=1
  fi
fi
echo "wine: $passed passed, $failed failed"
exit $rc
