#!/usr/bin/env bash
# Builds GLEW as a static library for a cross-build, from Debian's glew
# source package, and writes the CMake config that FindGLEW asks for first.
#   glew-static.sh WORK PREFIX LIBRARY AR DEFINITIONS LINK CC [CC-ARGS...]
# WORK keeps the unpacked source (fetched once, shared by several builds);
# PREFIX gets include/GL, lib/LIBRARY and lib/cmake/GLEW; DEFINITIONS and LINK
# are CMake lists for the users (DEFINITIONS also compile glew.c).
set -euo pipefail
work="$1" prefix="$2" library="$3" ar="$4" definitions="$5" link="$6"
shift 6

if [[ ! -f "$work/src/src/glew.c" ]]; then
  # A private deb-src list, so the system's apt lists stay as they are.
  apt="$work/apt"
  mkdir -p "$apt/sources.d" "$apt/lists/partial" "$apt/cache/archives/partial" "$work/pkg"
  codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")"
  cat > "$apt/sources.d/debian-src.sources" <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt/sources.d"
        -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o APT::Sandbox::User=root -q)
  apt-get "${opts[@]}" update > "$work/apt-update.log" 2>&1 || { cat "$work/apt-update.log"; exit 1; }
  (cd "$work/pkg" && rm -rf ./*.dsc ./*.tar.* &&
    apt-get "${opts[@]}" source --download-only glew > "$work/apt-source.log" 2>&1) || { cat "$work/apt-source.log"; exit 1; }
  # apt has checked the files against the signed Sources index already.
  rm -rf "$work/src"
  (cd "$work/pkg" && dpkg-source --no-check -x ./glew_*.dsc "$work/src" > /dev/null)
fi
src="$work/src"

mkdir -p "$prefix/include/GL" "$prefix/lib/cmake/GLEW"
object="$(mktemp -d)"
trap 'rm -rf "$object"' EXIT
defines=()
IFS=';' read -r -a names <<<"$definitions"
for d in "${names[@]}"; do defines+=("-D$d"); done
"$@" -O2 "${defines[@]}" -I"$src/include" -c "$src/src/glew.c" -o "$object/glew.o"
rm -f "$prefix/lib/$library"
"$ar" rcs "$prefix/lib/$library" "$object/glew.o"
cp "$src/include/GL/glew.h" "$src/include/GL/wglew.h" "$prefix/include/GL/"
cp "$src/LICENSE.txt" "$prefix/include/GL/GLEW-LICENSE.txt"
cat > "$prefix/lib/cmake/GLEW/GLEWConfig.cmake" <<CFG
# Static GLEW, built by scripts/glew-static.sh.
get_filename_component(_orv_glew_prefix "\${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET GLEW::GLEW)
  add_library(GLEW::GLEW STATIC IMPORTED)
  set_target_properties(GLEW::GLEW PROPERTIES
    IMPORTED_CONFIGURATIONS RELEASE
    IMPORTED_LOCATION "\${_orv_glew_prefix}/lib/$library"
    IMPORTED_LOCATION_RELEASE "\${_orv_glew_prefix}/lib/$library"
    INTERFACE_INCLUDE_DIRECTORIES "\${_orv_glew_prefix}/include"
    INTERFACE_COMPILE_DEFINITIONS "$definitions"
    INTERFACE_LINK_LIBRARIES "$link")
endif()
unset(_orv_glew_prefix)
CFG
