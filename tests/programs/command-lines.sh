#!/usr/bin/env bash
# Every program's command line reads alike: --help prints a usage line and
# exits 0; an unknown option and a bad value are one line on standard error,
# "PROGRAM: ... (see --help)", with exit code 2, before any GL or file work.
# Arguments: the programs' paths.
set -uo pipefail
failed=0
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
check() {  # program, expected exit code, expected piece of the first output line ("" for none), arguments...
  local prog=$1 code=$2 want=$3
  shift 3
  local name out err rc
  name=$(basename "$prog")
  out=$(timeout 20 "$prog" "$@" 2>"$errors")
  rc=$?
  err=$(cat "$errors")
  local first
  if [[ $code -eq 0 ]]; then first=$(head -1 <<<"$out"); else first=$err; fi
  if [[ $rc -ne $code || $first != *"$want"* ]]; then
    echo "FAIL: $name $*: exit $rc (want $code), said: ${first:-<nothing>} (want: $want)"
    failed=1
  fi
  if [[ $code -eq 2 && $(wc -l <<<"$err") -ne 1 ]]; then
    echo "FAIL: $name $*: more than one line on standard error: $err"
    failed=1
  fi
}
for prog in "$@"; do
  name=$(basename "$prog")
  check "$prog" 0 "usage: $name" --help
  check "$prog" 2 "$name: unknown option --no-such-option (see --help)" --no-such-option
done
# A bad value, in each program's own option.
for prog in "$@"; do
  name=$(basename "$prog")
  case $name in
    orv_render) check "$prog" 2 "orv_render: --frames takes a whole number from 1 to 10000000, not \"0\" (see --help)" in.png out.png --frames 0 ;;
    orv_live) check "$prog" 2 "orv_live: --view takes one of: output, input, split, not \"side\" (see --help)" --view side ;;
    orv_frame_bench) check "$prog" 2 "orv_frame_bench: --size takes WIDTHxHEIGHT, each side from 1 to 4096, not \"0x9\" (see --help)" --renders x.bin --size 0x9 ;;
    orv_soak) check "$prog" 2 "orv_soak: --seed takes a whole number from 0 to 4294967295, not \"-1\" (see --help)" --seed -1 ;;
    orv_demo) check "$prog" 2 "orv_demo: --fps takes a number from 0.01 to 1000, not \"fast\" (see --help)" clip "f_%04d.png" --fps fast ;;
    orv_compile_churn) check "$prog" 2 "orv_compile_churn: --count takes a whole number from 10 to 100000, not \"5\" (see --help)" dir --count 5 ;;
    orv_program_texts) check "$prog" 2 "orv_program_texts: unexpected argument b (see --help)" a b ;;
    orv_picture_diff) check "$prog" 2 "orv_picture_diff: --size takes WIDTHxHEIGHT, each side from 1 to 16384, not \"0x9\" (see --help)" a b --size 0x9 ;;
    orv_yardstick_draw) check "$prog" 2 "orv_yardstick_draw: WIDTH takes a whole number from 1 to 16384, not \"0\" (see --help)" dir 0 9 9 ;;
    orv_float_host_bench) check "$prog" 2 "orv_float_host_bench: FRAMES takes a whole number from 3 to 100000, not \"2\" (see --help)" 1920x1080 2 ;;
  esac
done
exit $failed
