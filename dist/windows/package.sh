#!/usr/bin/env bash
# Builds build/package/telvanor-<version>-win64.zip and
# build/package/telvanor-<version>-setup.exe from the programs of a Windows
# build tree (make package-windows builds them first).
# Usage: dist/windows/package.sh [BUILD_DIR [OUT_DIR]]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$src/build/windows}" && pwd)
out=${2:-$src/build/package}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ $version =~ ^[0-9]+(\.[0-9]+){0,3}$ ]] || { echo "package.sh: no project version in $build/CMakeCache.txt" >&2; exit 1; }
# Windows version records want all four parts.
while [[ $version =~ ^[0-9]+(\.[0-9]+){0,2}$ ]]; do version=$version.0; done
for f in telvanor.exe telvanor-send.exe telvanor.ico; do
  [ -f "$build/$f" ] || { echo "package.sh: $build/$f is missing; build the windows preset first (make build-windows)" >&2; exit 1; }
done
command -v makensis >/dev/null || { echo "package.sh: makensis not found; install it with: apt-get install nsis" >&2; exit 1; }
strip=x86_64-w64-mingw32-strip
command -v $strip >/dev/null || { echo "package.sh: $strip not found; install it with: apt-get install binutils-mingw-w64-x86-64" >&2; exit 1; }

mkdir -p "$out"
out=$(cd "$out" && pwd)
name=telvanor-$version-win64
zip=$out/$name.zip
setup=$out/telvanor-$version-setup.exe
work=$(mktemp -d "$out/.windows.XXXXXX")
trap 'rm -rf "$work"' EXIT
stage=$work/$name
mkdir "$stage"

# Text files with CRLF, so that Notepad shows their lines on any Windows.
crlf() { sed 's/\r$//; s/$/\r/' "$1"; }
$strip -o "$stage/telvanor.exe" "$build/telvanor.exe"
$strip -o "$stage/telvanor-send.exe" "$build/telvanor-send.exe"
crlf "$src/README.md" >"$stage/README.txt"
crlf "$src/LICENSE" >"$stage/LICENSE.txt"

# Same files, same archive: every entry gets the time of the last commit.
stamp=$(TZ=UTC git -C "$src" log -1 --date='format-local:%Y-%m-%d %H:%M:%S UTC' --format=%cd 2>/dev/null || true)
rm -f "$out"/telvanor-*-win64.zip "$out"/telvanor-*-setup.exe
(cd "$work" && cmake -E tar cf "$zip" --format=zip ${stamp:+--mtime="$stamp"} \
  "$name/telvanor.exe" "$name/telvanor-send.exe" "$name/README.txt" "$name/LICENSE.txt")

makensis -V2 -NOCD -DVERSION="$version" -DSTAGE="$stage" -DICON="$build/telvanor.ico" -DOUTFILE="$setup" \
  "$here/telvanor.nsi" >"$work/makensis.log" 2>&1 || { cat "$work/makensis.log" >&2; exit 1; }
ls "$zip" "$setup"
