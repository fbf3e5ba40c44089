#!/usr/bin/env bash
# Builds build/package/telvanor_<version>_amd64.deb: a release build of its own
# with Debian's hardening flags, no tests, then CPack.
# Usage: dist/package.sh [SOURCE_DIR [OUT_DIR]]
set -euo pipefail

src=$(cd "${1:-$(dirname "$0")/..}" && pwd)
out=${2:-$src/build/package}
tree=$out/build
jobs=${JOBS:-$(nproc)}
umask 022

# The flags a Debian package is built with, as debhelper would pass them;
# debug info is left out since the package ships stripped programs.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP=-g DEB_CFLAGS_MAINT_STRIP=-g
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS

mkdir -p "$out"
if [ ! -f "$tree/CMakeCache.txt" ]; then
  cmake -S "$src" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTELVANOR_TESTS=OFF >/dev/null
fi
cmake --build "$tree" -j "$jobs"
rm -f "$out"/telvanor_*.deb "$out"/telvanor-uinput_*.deb
(cd "$tree" && cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"

# Static-Built-Using (CPack has no field for it): the source packages of the
# archives telvanor-send links in, at the versions built with.
if [ -s "$tree/static-archives.txt" ]; then
  built_using=()
  while read -r archive; do
    [ -n "$archive" ] || continue
    pkg=$(dpkg -S "$archive" | head -1 | cut -d: -f1)
    built_using+=("$(dpkg-query -W -f='${source:Package} (= ${source:Version})' "$pkg")")
  done <"$tree/static-archives.txt"
  field=$(printf '%s, ' "${built_using[@]}")
  deb=$(ls "$out"/telvanor_*.deb)
  repack=$(mktemp -d)
  trap 'rm -rf "$repack"' EXIT
  dpkg-deb -R "$deb" "$repack/pkg"
  sed -i "/^Description:/i Static-Built-Using: ${field%, }" "$repack/pkg/DEBIAN/control"
  dpkg-deb --root-owner-group -Zxz -b "$repack/pkg" "$deb" >/dev/null
fi
ls "$out"/telvanor_*.deb "$out"/telvanor-uinput_*.deb
