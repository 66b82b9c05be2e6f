#!/usr/bin/env bash
# Line faults at a rate: byte errors, refused commands, dropped and garbled
# answers, each at a few rates over a fixed number of seeded runs of
# zorvbsl-cli. A run that fails is followed by the same command on a mended
# line. Prints a Markdown table: the share of runs that succeed at once, that
# need the further run, and that end with a sensor that does not work or has
# lost a setting. The short form runs with the other tests; this runs every
# point with its full count.
#
#   ./scripts/line-faults.sh                    # builds in build/sweep, the full counts (200 runs at 1e-4)
#   ./scripts/line-faults.sh 20                 # at most 20 runs a point
#   BUILD=build/dev ./scripts/line-faults.sh    # an existing build
#   JOBS=8 ./scripts/line-faults.sh             # runs side by side (default: 4 per core; they mostly wait)
#
# Exit status 0 when no run lost anything.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
most=${1:-0}

"$root/scripts/install-deps.sh"

build=${BUILD:-$root/build/sweep}
jobs=${JOBS:-$(( $(nproc) * 4 ))}
chunk=${CHUNK:-5}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j "$(nproc)" --target line_fault_tests zorvbsl-cli
tests="$build/tests/sweep/line_fault_tests"

results=$(mktemp -d /tmp/zorv-line-faults.XXXXXX)
# The points and their full counts, as the test knows them: "NAME RUNS" a line.
"$tests" --gtest_list_tests | awk '/^  /{print $1}' | sed 's/.*\///' >"$results/points.txt"
: >"$results/jobs.txt"
while read -r point; do
  runs=$(ZORV_LINE_FAULTS_COUNT=1 "$tests" --gtest_filter="*/$point" 2>/dev/null | sed -n 's/^full runs: //p')
  if [ "$most" -gt 0 ] && [ "$runs" -gt "$most" ]; then runs=$most; fi
  for ((first = 1; first <= runs; first += chunk)); do
    last=$(( first + chunk - 1 < runs ? first + chunk - 1 : runs ))
    echo "$point $first-$last" >>"$results/jobs.txt"
  done
done <"$results/points.txt"

start=$(date +%s)
set +e
export ZORV_LINE_FAULTS_RESULTS="$results" tests results
xargs -P "$jobs" -L 1 sh -c '
  ZORV_LINE_FAULTS_SEEDS="$1" "$tests" --gtest_filter="*/$0" >"$results/log-$0-$1.txt" 2>&1 || echo "$0 $1" >>"$results/failed.txt"
' <"$results/jobs.txt"
set -e
seconds=$(( $(date +%s) - start ))

python3 - "$results" "$seconds" "$jobs" <<'PY'
import collections, glob, os, sys
results, seconds, jobs = sys.argv[1], int(sys.argv[2]), sys.argv[3]
order = [l.strip() for l in open(os.path.join(results, "points.txt")) if l.strip()]
points = collections.OrderedDict((p, []) for p in order)
for path in sorted(glob.glob(os.path.join(results, "*.tsv"))):
    for line in open(path, encoding="utf-8", errors="replace"):
        f = line.rstrip("\n").split("\t")
        points.setdefault(f[0], []).append(f)
def pct(n, d):
    return f"{100.0 * n / d:.1f} %" if d else "-"
print("| fault | rate | runs | updated at once | needed the clean run | recovered by it | bricked | a setting lost | reported done but not | file rule broken | first run fails with | mean damaged bytes / fired faults | median first run s |")
print("|---|---|---|---|---|---|---|---|---|---|---|---|---|")
lost_any = 0
for name, rows in points.items():
    if not rows:
        continue
    n = len(rows)
    ok = sum(r[7] == "1" for r in rows)
    false_ok = sum(r[8] == "1" for r in rows)
    needed = sum(r[9] != "0" for r in rows)
    rec1 = sum(r[9] == "1" and r[10] == "1" for r in rows)
    bricked = sum(r[11] == "1" for r in rows)
    lost = sum(r[12] == "1" for r in rows)
    filebad = sum(r[13] != "1" for r in rows)
    lost_any += bricked + lost + false_ok + filebad + (needed - rec1)
    fails = collections.Counter(f"exit {r[4]} {r[5]} at \"{r[6]}\"" for r in rows if r[7] != "1")
    failtext = "; ".join(f"{k} ×{v}" for k, v in fails.most_common()) or "-"
    dmg = sum(int(r[14]) + int(r[15]) for r in rows) / n
    secs = sorted(int(r[17]) for r in rows)[n // 2]
    print(f"| {rows[0][1]} | {rows[0][2]} | {n} | {pct(ok, n)} | {pct(needed, n)} | {rec1} of {needed} | {bricked} | {lost} | {false_ok} | {filebad} | {failtext} | {dmg:.1f} | {secs} |")
print()
print(f"{sum(len(r) for r in points.values())} runs in {seconds} s with {jobs} side by side; results in {results}.")
failed = os.path.join(results, "failed.txt")
if os.path.exists(failed):
    print("Runs with a failed check (their logs are in the results folder):")
    for l in open(failed):
        print("  " + l.strip())
for path in sorted(glob.glob(os.path.join(results, "*.tsv"))):
    for line in open(path, encoding="utf-8", errors="replace"):
        f = line.rstrip("\n").split("\t")
        if f[11] == "1" or f[12] == "1" or f[8] == "1" or f[13] != "1" or f[10] != "1":
            print(f"  {f[0]} seed {f[3]}: first run exit {f[4]} {f[5]}, ends with {f[16] or 'everything its own'}")
PY
[ ! -s "$results/failed.txt" ]
