#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need.
# Idempotent: asks apt only when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ccache
  libglew-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
  libgtest-dev libbenchmark-dev libpng-dev
  libjpeg-dev libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  # Every program's command line (header-only).
  libcli11-dev
  # orv_live (the window onto a plugin) and its tests under Xvfb.
  libglfw3-dev libimgui-dev libavdevice-dev xvfb xauth xdotool x11-apps imagemagick
  # The fuzz stage: clang, its sanitizer and libFuzzer runtimes (only a
  # recommendation of clang's, so named here) and llvm-symbolizer for reports.
  clang-14 libclang-rt-14-dev llvm-14
  # The documents' link-and-command check (scripts/check-docs.py).
  python3
)
if [[ $# -gt 0 ]]; then PACKAGES+=("$@"); fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [[ ${#missing[@]} -eq 0 ]]; then exit 0; fi

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
