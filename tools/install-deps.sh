#!/usr/bin/env bash
# Installs the Debian packages the build, the demo and the tests need, when
# any is missing. Run as root on a fresh machine; a no-op once all are there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev fonts-dejavu-core
  libx11-dev libxtst-dev libxi-dev libxkbcommon-dev
  libftdi1-dev
  xvfb xauth x11-xkb-utils x11-utils openbox xdotool xterm trayer
  libncurses-dev tmux
  xvfb xauth x11-xkb-utils x11-utils openbox xdotool
  libncurses-dev tmux locales
  qemu-system-x86 busybox-static cpio
  libwayland-dev libevdev-dev xkb-data libx11-data weston libsdl2-2.0-0
  dpkg-dev file lintian devscripts desktop-file-utils appstream librsvg2-bin man-db groff-base bash-completion
  g++-mingw-w64-x86-64-posix wine wine64 googletest
  clang-14 libclang-rt-14-dev libfuzzer-14-dev
  clang-format-14 clang-tidy-14
  nsis
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "telvanor: missing packages: ${missing[*]}" >&2
  echo "telvanor: run as root, or install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
