#!/usr/bin/env bash
# Runs every benchmark program that the build made, one after the other.
set -euo pipefail
dir=$1
shopt -s nullglob
for b in "$dir"/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
