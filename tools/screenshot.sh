#!/usr/bin/env bash
# Redraws docs/telvanor.png, the main dialog as the Qt host shows it, on the
# simulated module and Qt's offscreen platform (no display needed).
#   tools/screenshot.sh [BUILD_DIR]   (default: build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset release >/dev/null
fi
cmake --build "$build" --target telvanor_screenshot
mkdir -p docs
"$build/telvanor_screenshot" docs/telvanor.png
echo "wrote docs/telvanor.png"
