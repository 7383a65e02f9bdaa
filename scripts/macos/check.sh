#!/usr/bin/env bash
# Checks the macOS bundle that scripts/macos/build.sh made, statically: both
# slices, file type, minimum macOS, exports, where every undefined symbol
# comes from, linked libraries, the arm64 slice's ad-hoc signature (page
# hashes recomputed) and the Info.plist. Fails loudly on any of them.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${ORV_MACOS_BUILD_DIR:-$here/build-macos}"
bundle="$build/OrvBrindlecast.bundle"
exe="$bundle/Contents/MacOS/OrvBrindlecast"
[[ -f "$exe" ]] || { echo "FAIL: no $exe (run scripts/macos/build.sh first)" >&2; exit 1; }

identity="$here/plugin/Identity.h"
version="$(sed -n 's/.*kVersionMajor = \([0-9]*\);.*/\1/p' "$identity").$(sed -n 's/.*kVersionMinor = \([0-9]*\);.*/\1/p' "$identity")"

echo "== $bundle ($(du -sk "$bundle" | cut -f1) KiB)"
# For people: the loader's own view of each slice.
for arch in x86_64 arm64; do
  echo "-- llvm-objdump, $arch"
  llvm-objdump-19 --macho --private-headers --arch="$arch" "$exe" |
    grep -E -A5 'magic +cputype|cmd LC_BUILD_VERSION|cmd LC_VERSION_MIN_MACOSX' |
    grep -E 'MH_MAGIC|filetype|cmd LC_|platform|minos|sdk|version' || true
done
echo "-- llvm-nm, exported"
llvm-nm-19 --extern-only --defined-only "$exe" 2>&1 | sed 's/^/  /'
echo "-- our own reading"
python3 "$here/scripts/macos/check_bundle.py" "$bundle" "$version" "$build/stubs/"*.tbd
echo "-- the check itself, on broken copies"
python3 "$here/scripts/macos/test_check_bundle.py" "$bundle" "$version" "$build/stubs/"*.tbd
