#!/usr/bin/env bash
# Counts the data members a class declares itself (not those of its nested
# types or bases), from clang's AST of the header that defines it.
# Usage: class-members.sh [source root] [class] [header]; -v lists them.
set -euo pipefail
verbose=0
if [ "${1:-}" = "-v" ]; then verbose=1; shift; fi
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
class="${2:-FXBase}"
header="${3:-framework/FXBase.h}"
members="$(clang++ -std=c++20 -x c++ -fsyntax-only -I"$root" -Xclang -ast-dump -Xclang -ast-dump-filter="$class" \
  "$root/$header" 2>/dev/null |
  awk -v want="Dumping $class:" '/^Dumping / { on = ($0 == want); next } on && /^[|`]-FieldDecl/ { print $NF, $(NF-1) }')"
[ $verbose -eq 0 ] || echo "$members"
echo "$class: $(grep -c . <<<"$members") data members"
