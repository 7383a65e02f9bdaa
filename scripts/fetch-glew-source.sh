#!/usr/bin/env bash
# Unpacks Debian's glew source package into DEST/src (once; later runs find it
# there), for the cross-builds that link GLEW statically. A private deb-src
# list keeps the system's apt lists as they are.
set -euo pipefail
dest="$1"
if [[ -f "$dest/src/src/glew.c" ]]; then exit 0; fi
apt="$dest/apt"
mkdir -p "$apt/sources.d" "$apt/lists/partial" "$apt/cache/archives/partial" "$dest/pkg"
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
apt-get "${opts[@]}" update > "$dest/apt-update.log" 2>&1 || { cat "$dest/apt-update.log"; exit 1; }
(cd "$dest/pkg" && rm -rf ./*.dsc ./*.tar.* &&
  apt-get "${opts[@]}" source --download-only glew > "$dest/apt-source.log" 2>&1) || { cat "$dest/apt-source.log"; exit 1; }
# apt has checked the files against the signed Sources index already.
rm -rf "$dest/src"
(cd "$dest/pkg" && dpkg-source --no-check -x ./glew_*.dsc "$dest/src" > /dev/null)
