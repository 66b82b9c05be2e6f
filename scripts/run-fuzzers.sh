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
  if [ -d "$root/fuzz/corpus/$name" ]; then cp -r "$root/fuzz/corpus/$name/." "$work/"; fi
  echo "-- $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=0 "$work" 2>&1 | tail -n 3
  rm -rf "$work"
done
[ $found -eq 1 ] || echo "no fuzz targets built"
