#!/usr/bin/env bash
# Runs the fuzz targets of a fuzz build, one after the other (all of them, or
# the NAMEs given).
#   fuzz/run.sh BUILD SECONDS [NAME...]  fuzzes each for SECONDS
#   fuzz/run.sh BUILD runs=N [NAME...]   fuzzes each until it has run N inputs
#   fuzz/run.sh BUILD smoke [NAME...]    runs each over its seeds and ten thousand inputs more (ten seconds at most)
#   fuzz/run.sh BUILD merge [NAME...]    adds to fuzz/corpus/<target> the inputs of
#                                        BUILD/corpus/<target> that reach code its seeds do not
# What a fuzzing run learns is kept in BUILD/corpus/<target>; the seeds in
# fuzz/corpus change only by merge. A failing input lands in
# BUILD/artifacts/<target>/; add it to fuzz/corpus/<target> once fixed. The
# exit status is 1 when any target failed.
set -euo pipefail
build=$(cd "$1" && pwd)
mode=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
case "$mode" in
  smoke | merge | runs=[0-9]* | [0-9]*) ;;
  *) echo "fuzz/run.sh: unknown mode '$mode' (SECONDS, runs=N, smoke or merge)" >&2; exit 2 ;;
esac
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for seeds in "$here"/corpus/*/; do names+=("$(basename "$seeds")"); done
fi
status=0
# ASan's quarantine at 8 MB rather than 256: a freed block is still caught for
# far longer than one input lives, and recycling memory spares the page faults
# that took a third of the time of the targets that play keys.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=8}
TELVANOR_FUZZ_TMP=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
export TELVANOR_FUZZ_TMP
trap 'rm -rf "$TELVANOR_FUZZ_TMP"' EXIT
for name in "${names[@]}"; do
  seeds="$here/corpus/$name"
  fuzzer="$build/fuzz/fuzz_$name"
  artifacts="$build/artifacts/$name"
  log="$build/fuzz-$name.log"
  if [ ! -d "$seeds" ] || [ ! -x "$fuzzer" ]; then
    echo "fuzz/run.sh: no target $name (fuzz/corpus/$name and $fuzzer are needed)" >&2
    status=1
    continue
  fi
  mkdir -p "$artifacts"
  if [ "$mode" = merge ]; then
    before=$(ls "$seeds" | wc -l)
    if "$fuzzer" -merge=1 "$seeds" "$build/corpus/$name" >"$log" 2>&1; then
      printf 'fuzz_%-8s merged: %s seeds, now %s\n' "$name" "$before" "$(ls "$seeds" | wc -l)"
    else
      echo "fuzz_$name merge FAILED: see $log" >&2
      status=1
    fi
    continue
  fi
  if [ "$mode" = smoke ]; then
    work=$(mktemp -d)
    args=(-runs=10000 -max_total_time=10)
  else
    work="$build/corpus/$name"
    mkdir -p "$work"
    case "$mode" in
      runs=*) args=(-runs="${mode#runs=}") ;;
      *) args=(-max_total_time="$mode") ;;
    esac
  fi
  # Inputs as long as real ones: a script or a channel's keys of a few hundred
  # characters, a link session of 32 steps, a command line. Longer ones only
  # cost time in the targets that play keys.
  case "$name" in
    script | channel | link) args+=(-max_len=1024) ;;
    send) args+=(-max_len=512) ;;
  esac
  if "$fuzzer" "${args[@]}" -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" "$seeds" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    seconds=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    cov=$(grep -o 'cov: [0-9]* ft: [0-9]* corp: [0-9]*/[0-9a-zA-Z]*' "$log" | tail -1)
    printf 'fuzz_%-8s ok: %s runs in %s s (%s/s), %s\n' "$name" "$runs" "$seconds" "$rate" "$cov"
  else
    echo "fuzz_$name FAILED: see $log and $artifacts" >&2
    grep -E '^fuzz_|^SUMMARY|ERROR:' "$log" | head -5 >&2 || true
    status=1
  fi
  [ "$mode" = smoke ] && rm -rf "$work"
done
exit $status
