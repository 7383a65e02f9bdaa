#!/usr/bin/env bash
# Builds Mesa's iris and radeonsi drivers with their fake DRM devices (drm-shim) from Debian's
# bookworm-backports source package, once per machine, into a cache folder. Nothing is installed
# system-wide: the GPU-cost benchmark runs the drivers from the build tree.
#   ORV_GPU_MESA_DIR   cache folder (default ~/.cache/orv-gpu-mesa)
#   ORV_GPU_MESA_SKIP_DEPS=1   do not touch apt (the build deps are already there)
set -euo pipefail

MESA_VERSION=25.0.7
DIR=${ORV_GPU_MESA_DIR:-$HOME/.cache/orv-gpu-mesa}
SRC=$DIR/mesa-$MESA_VERSION
BUILD=$DIR/build-$MESA_VERSION
STAMP=$BUILD/.orv-built
mkdir -p "$DIR"
# Debian's python3 (with mako, ply, yaml from apt), not a user-installed one earlier on PATH; and keep
# Mesa's objects out of the shared compiler cache the project's builds use.
export PATH=/usr/bin:/bin:$PATH CCACHE_DISABLE=1

if [[ -f $STAMP ]]; then
  echo "Mesa $MESA_VERSION already built in $BUILD"
  exit 0
fi

as_root() { if [[ $(id -u) == 0 ]]; then "$@"; else sudo "$@"; fi; }
APT=(apt-get -o DPkg::Lock::Timeout=1200 -o Acquire::Retries=3)

# The deb-src entry of the suite that carries Mesa 25, on the Debian mirror this machine already uses.
add_backports_source() {
  if grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/ \
     && apt-cache showsrc mesa 2>/dev/null | grep -q "^Version: $MESA_VERSION"; then
    return
  fi
  local mirror lists=()
  # Only the files that exist: a machine may have no sources.list at all (deb822 only).
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; do
    [[ -f $f ]] && lists+=("$f")
  done
  mirror=$( (grep -hsE '^(URIs:|deb )' "${lists[@]}" || true) \
           | grep -oE 'https?://[^ ]*/debian/?' | grep -v security | head -1 || true)
  mirror=${mirror:-http://deb.debian.org/debian}
  echo "Adding bookworm-backports (deb and deb-src) from $mirror"
  as_root tee /etc/apt/sources.list.d/bookworm-backports-src.sources >/dev/null <<SRC
Types: deb deb-src
URIs: $mirror
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  # Backports stay opt-in for everything else on the machine.
  as_root tee /etc/apt/preferences.d/bookworm-backports-low >/dev/null <<'PIN'
Package: *
Pin: release n=bookworm-backports
Pin-Priority: 100
PIN
  as_root "${APT[@]}" update
}

# Only what the iris + radeonsi + drm-shim configuration below needs (the source package's full
# build-dep adds X11, Wayland, Vulkan, VA and VDPAU headers that are not built here).
# meson >= 1.4 and libdrm >= 2.4.121 come from bookworm-backports.
install_build_deps() {
  as_root nice -n 19 "${APT[@]}" install -y --no-install-recommends \
    meson/bookworm-backports libdrm-dev/bookworm-backports \
    llvm-15-dev libclang-15-dev libclang-cpp15-dev libclc-15-dev libclc-15 libllvmspirvlib-15-dev \
    spirv-tools python3-mako python3-ply python3-yaml libelf-dev libzstd-dev libexpat1-dev zlib1g-dev \
    flex bison pkgconf dpkg-dev ninja-build libglvnd-core-dev
}

fetch_source() {
  [[ -f $SRC/meson.build ]] && return
  cd "$DIR"
  # --tar-only: the upstream tarball, checked by apt against the suite's Sources index; the Debian
  # packaging is not needed for a plain meson build.
  nice -n 19 apt-get source --tar-only mesa/bookworm-backports
  if [[ ! -f mesa_$MESA_VERSION.orig.tar.xz ]]; then
    echo "bookworm-backports no longer carries Mesa $MESA_VERSION: set MESA_VERSION in $0 to its version" >&2
    exit 1
  fi
  nice -n 19 tar xf "mesa_$MESA_VERSION.orig.tar.xz"
}

if [[ ${ORV_GPU_MESA_SKIP_DEPS:-0} != 1 ]]; then
  add_backports_source
  install_build_deps
fi
fetch_source

# The tools option `intel` is what builds Intel's fake device (only it is built below).
if [[ ! -f $BUILD/build.ninja ]]; then
  nice -n 19 meson setup "$BUILD" "$SRC" \
    -Dbuildtype=release -Db_ndebug=true \
    -Dplatforms= -Degl=enabled -Dglx=disabled -Dgbm=disabled -Dglvnd=enabled \
    -Dgles1=disabled -Dgles2=enabled -Dshared-glapi=enabled \
    -Dgallium-drivers=iris,radeonsi -Dvulkan-drivers= \
    -Dgallium-va=disabled -Dgallium-vdpau=disabled -Dgallium-xa=disabled \
    -Dvideo-codecs= -Dintel-rt=disabled -Dmicrosoft-clc=disabled \
    -Dllvm=enabled -Dshared-llvm=enabled -Damd-use-llvm=true \
    -Dtools=drm-shim,intel -Dvalgrind=disabled -Dlibunwind=disabled -Dlmsensors=disabled \
    -Dbuild-tests=false -Dzstd=enabled
fi
# Only what the benchmark loads: EGL, the Gallium library with both drivers (GL's dispatch is inside it
# since Mesa 24.3) and the two fake devices; not the standalone compilers and dump tools.
nice -n 19 ninja -C "$BUILD" -j "${ORV_GPU_MESA_JOBS:-2}" \
  src/egl/libEGL_mesa.so.0.0.0 "src/gallium/targets/dri/libgallium-$MESA_VERSION.so" \
  src/intel/tools/libintel_noop_drm_shim.so src/amd/drm-shim/libamdgpu_noop_drm_shim.so
touch "$STAMP"
echo "Mesa $MESA_VERSION built in $BUILD"
