#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh"
cd "${ORV_BUILD_DIR:-$here/build}"
ctest -j"$(nproc)" --output-on-failure --timeout 600
