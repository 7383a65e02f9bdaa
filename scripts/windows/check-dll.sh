#!/usr/bin/env bash
# Checks that a Windows plugin DLL can ship alone: a 64-bit DLL that exports
# exactly plugMain and SetLogCallback and imports only Windows' own libraries
# and OpenGL (no MinGW runtime, no GLEW DLL). usage: check-dll.sh DLL
set -euo pipefail
dll="$1"
dump="$(x86_64-w64-mingw32-objdump -p "$dll")"
if ! grep -q 'file format pei-x86-64' <<<"$dump"; then
  echo "FAIL: $dll is not a 64-bit Windows DLL" >&2
  exit 1
fi
exports="$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | awk '/^[ \t]*\[ *[0-9]+\]/ {print $NF}' | sort | xargs)"
imports="$(awk '/DLL Name:/ {print tolower($3)}' <<<"$dump" | sort -u | xargs)"
echo "exports: $exports"
echo "imports: $imports"
if [[ "$exports" != "SetLogCallback plugMain" ]]; then
  echo "FAIL: the DLL must export exactly plugMain and SetLogCallback" >&2
  exit 1
fi
system_dlls=" kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll ole32.dll msvcrt.dll opengl32.dll "
for d in $imports; do
  if [[ "$system_dlls" != *" $d "* && "$d" != api-ms-win-crt-*.dll ]]; then
    echo "FAIL: the DLL imports $d, which is not a Windows system library or OpenGL" >&2
    exit 1
  fi
done
