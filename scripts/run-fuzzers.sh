#!/usr/bin/env bash
# Runs every fuzz target found in a fuzz build for a fixed time on its seed
# corpus (copied, so the committed corpus stays as it is), then prints each
# target's figures from libFuzzer's final statistics as a Markdown table.
#
#   ./scripts/run-fuzzers.sh BUILD            # 20 s a target (the test command's short form)
#   ./scripts/run-fuzzers.sh BUILD 3600       # the long form: an hour a target
#   FUZZ_JOBS=2 ./scripts/run-fuzzers.sh BUILD   # two targets at a time (each keeps a
#                                             # processor of its own: one per core at most)
#
# A target that crashes stops the script with status 1; the input that broke
# it is kept and its path printed (it belongs in fuzz/corpus/<target>/ once
# the bug is fixed).
set -euo pipefail
build=$1
seconds=${2:-20}
root="$(cd "$(dirname "$0")/.." && pwd)"
found=0
rows=()
fuzz_jobs=${FUZZ_JOBS:-1}
# fuzz_one TARGET ROWFILE: runs one target, writes its table row to ROWFILE
fuzz_one() {
  local target=$1 rowfile=$2
  local name work seeds done_line cov ft corpus
  name=$(basename "$target")
  work=$(mktemp -d)
  echo "-- $name for ${seconds}s"
  mkdir -p "$work/corpus"
  [ -d "$root/fuzz/corpus/$name" ] && cp -r "$root/fuzz/corpus/$name/." "$work/corpus/"
  seeds=$(find "$work/corpus" -type f | wc -l)
  if ! "$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 -artifact_prefix="$work/" \
      "$work/corpus" >"$work/log" 2>&1; then
    tail -n 60 "$work/log"
    echo "$name FAILED; the input that broke it is kept in $work"
    return 1
  fi
  grep -E '^Done' "$work/log" || true
  # The last status line carries the coverage (cov: edges, ft: features).
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$work/log" | tail -n 1) || true
  final_stat() { grep -E "^stat::$1:" "$work/log" | awk '{print $2}' || true; }
  cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$done_line")
  ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$done_line")
  corpus=$(find "$work/corpus" -type f | wc -l)
  echo "| $name | $seconds | $(final_stat number_of_executed_units) | $(final_stat average_exec_per_sec) | ${cov:-?} | ${ft:-?} | $seeds | $corpus | $(final_stat peak_rss_mb) | no crash |" >"$rowfile"
  rm -rf "$work"
}
rowdir=$(mktemp -d)
pids=()
failed=0
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  found=1
  fuzz_one "$target" "$rowdir/$(basename "$target")" &
  pids+=($!)
  if [ "${#pids[@]}" -ge "$fuzz_jobs" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
[ $failed -eq 0 ] || exit 1
for row in "$rowdir"/fuzz_*; do [ -f "$row" ] && rows+=("$(cat "$row")"); done
rm -rf "$rowdir"
[ $found -eq 1 ] || { echo "no fuzz targets built"; exit 0; }
echo
echo "| target | seconds | executions | exec/s | edges (cov) | features (ft) | seed inputs | corpus after | peak RSS MB | result |"
echo "|---|---|---|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
