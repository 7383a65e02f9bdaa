#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) over the compile database of a
# configured build: build/ (or $ORV_BUILD_DIR). Files or path fragments given
# as arguments narrow the run, e.g. `scripts/tidy.sh kit/ host/`. Exits
# non-zero when clang-tidy reports anything.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORV_BUILD_DIR:-$here/build}"
bash "$here/scripts/install-deps.sh" clang-tidy-14
if [[ ! -f "$build/compile_commands.json" ]]; then
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
fi
# The embedded shader sources are generated; the embedding step builds them.
cmake --build "$build" --target orv_plugin_objects -j"$(nproc)" > /dev/null

# Our own translation units only (not the generated shader text files).
mapfile -t files < <(python3 - "$build/compile_commands.json" "$here" "$@" <<'PY'
import json, os, sys
db, root, wanted = sys.argv[1], sys.argv[2], sys.argv[3:]
seen = set()
for entry in json.load(open(db)):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    rel = os.path.relpath(path, root)
    if rel.startswith("..") or rel.split(os.sep)[0].startswith("build") or path in seen:
        continue
    if wanted and not any(w in rel for w in wanted):
        continue
    seen.add(path)
    print(path)
PY
)
if [[ ${#files[@]} -eq 0 ]]; then
  echo "tidy: no files to check" >&2
  exit 1
fi
echo "tidy: ${#files[@]} files"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
run-clang-tidy-14 -quiet -p "$build" -j"$(nproc)" "${files[@]}" > "$log" 2>&1 || true
# Only findings count; run-clang-tidy also echoes each command and a summary.
if grep -E '(warning|error): ' "$log" | grep -v "warnings generated" | sort -u > "$log.found" && [[ -s "$log.found" ]]; then
  grep -E -A3 '(warning|error): ' "$log" | grep -v "warnings generated"
  echo "tidy: $(wc -l < "$log.found") findings"
  rm -f "$log.found"
  exit 1
fi
rm -f "$log.found"
echo "tidy: clean"
