#!/usr/bin/env bash
# Formats the C++ sources in git with .clang-format (tools/format.sh), or
# lists those that differ from it and fails (tools/format.sh --check).
# clang-format-14 is pinned: another version formats some lines otherwise.
# Tables laid out by hand sit between "// clang-format off" and "on".
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT=${CLANG_FORMAT:-clang-format-14}

check=0
case "${1:-}" in
  --check) check=1 ;;
  "") ;;
  *) echo "usage: tools/format.sh [--check]" >&2; exit 2 ;;
esac

if ! command -v "$CLANG_FORMAT" >/dev/null; then
  echo "format: $CLANG_FORMAT not found: apt-get install clang-format-14 (or make deps)" >&2
  exit 1
fi

mapfile -t files < <(git ls-files -- '*.cpp' '*.cc' '*.c' '*.h' '*.hpp')

if [ "$check" -eq 0 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 40 "$CLANG_FORMAT" -i --style=file
  exit 0
fi

# One error per file is enough to name it.
status=0
out=$(printf '%s\0' "${files[@]}" |
  xargs -0 -n 40 "$CLANG_FORMAT" --dry-run --Werror --ferror-limit=1 --style=file 2>&1) || status=$?
differ=$(printf '%s\n' "$out" | sed -n 's/^\([^: ]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
if [ -n "$differ" ]; then
  echo "$differ"
  echo "format: $(echo "$differ" | wc -l) of ${#files[@]} files differ from .clang-format: run make format" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  printf '%s\n' "$out" >&2
  echo "format: $CLANG_FORMAT failed" >&2
  exit 1
fi
echo "format: ${#files[@]} files match .clang-format"
