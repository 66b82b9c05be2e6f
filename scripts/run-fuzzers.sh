#!/usr/bin/env bash
# Runs every fuzz target found in a fuzz build for a few seconds on its seed
# corpus (copied, so the committed corpus stays as it is).
set -euo pipefail
build=$1
seconds=${2:-20}
root="$(cd "$(dirname "$0")/.." && pwd)"
found=0
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  found=1
  name=$(basename "$target")
  work=$(mktemp -d)
  echo "-- $name for ${seconds}s"
  mkdir -p "$work/corpus"
  [ -d "$root/fuzz/corpus/$name" ] && cp -r "$root/fuzz/corpus/$name/." "$work/corpus/"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -artifact_prefix="$work/" "$work/corpus" >"$work/log" 2>&1; then
    tail -n 60 "$work/log"
    echo "$name FAILED; the input that broke it is kept in $work"
    exit 1
  fi
  grep -E '^Done' "$work/log" || true
  rm -rf "$work"
done
[ $found -eq 1 ] || echo "no fuzz targets built"
