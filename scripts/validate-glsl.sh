#!/usr/bin/env bash
# Validates every GL program the glass plugin can build as desktop GLSL 410
# with glslangValidator (Debian glslang-tools): the texts come from
# orv_program_texts, which runs the framework's own assembly (the main program
# and each specialised variant, every fixed pass from the table the plugin
# builds them from, the debris programs with each shape). Each program's two stages are compiled and
# linked together. Fails on any error; prints the number of programs.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORV_BUILD_DIR:-$here/build}"
bash "$here/scripts/install-deps.sh" glslang-tools
if [[ ! -f "$build/CMakeCache.txt" ]]; then bash "$here/scripts/build.sh" -DORV_WERROR=ON; fi
cmake --build "$build" -j"$(nproc)" --target orv_program_texts >/dev/null

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
"$build/tests/orv_program_texts" "$out" | tee "$out/summary.txt"
# One validator run per program (its two stages linked), as many at once as
# there are cores; the names of failing programs are collected.
find "$out" -name '*.frag' | sed 's/\.frag$//' | sort >"$out/programs.txt"
xargs -P "$(nproc)" -I{} sh -c 'glslangValidator -l "{}.vert" "{}.frag" >"{}.log" 2>&1 || echo "{}"' \
  <"$out/programs.txt" >"$out/failed.txt"
programs=$(wc -l <"$out/programs.txt")
failed=$(wc -l <"$out/failed.txt")
while read -r name; do
  echo "FAIL $(basename "$name"):"
  grep -v '^$' "$name.log" | head -20
done <"$out/failed.txt"
echo "glslang: $programs programs validated as GLSL 410 core, $failed failed"
[[ $failed -eq 0 && $programs -gt 0 ]]
