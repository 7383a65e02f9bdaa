#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite:
# the Linux suite, then the Windows DLL's tests under Wine.
# ORV_SKIP_WINDOWS=1 leaves out the Wine stage (e.g. for a quick local run).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh"
(cd "${ORV_BUILD_DIR:-$here/build}" && ctest -j"$(nproc)" --output-on-failure --timeout 900)
if [[ "${ORV_SKIP_WINDOWS:-0}" != 1 ]]; then
  bash "$here/scripts/windows/run-wine-tests.sh"
fi
