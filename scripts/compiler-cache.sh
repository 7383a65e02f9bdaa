# shellcheck shell=bash disable=SC2034
# Sourced by the build scripts: sets orv_cache_args, the CMake arguments that
# put ccache in front of the compilers when it is installed (ORV_CCACHE=0
# takes it out again). ccache keeps its files where it always does
# ($CCACHE_DIR, else ~/.cache/ccache): keep that folder between CI runs. A
# cold cache costs only the lookups; a hit gives the compiler's own output
# for the same compiler, flags and preprocessed source.
orv_cache_args=(-DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER=)
if [[ "${ORV_CCACHE:-1}" != 0 ]] && command -v ccache > /dev/null; then
  orv_cache_args=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
