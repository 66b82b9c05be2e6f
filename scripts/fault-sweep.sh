#!/usr/bin/env bash
# The full fault sweeps, each point followed by the same zorvbsl-cli command
# run again as a user would, at most twice. Prints a Markdown table of what
# each point ended with. The short forms run with the other tests; this runs
# every point.
#
#   ./scripts/fault-sweep.sh                    # the cable pulled (the simulated line deaf
#                                               # until the port is closed) at every point
#   ./scripts/fault-sweep.sh --crash            # zorvbsl-cli killed (SIGKILL) at every point
#   BUILD=build/dev ./scripts/fault-sweep.sh    # an existing build
#   JOBS=4 ./scripts/fault-sweep.sh             # points side by side (default: 3 per core)
#
# Exit status 0 when every point recovered with nothing lost.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

"$root/scripts/install-deps.sh"

build=${BUILD:-$root/build/sweep}
jobs=${JOBS:-$(( $(nproc) * 3 ))}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
sweep=FaultSweep target=fault_sweep_tests heading="cable pulled at"
if [ "${1:-}" = "--crash" ]; then
  sweep=CrashSweep target=crash_sweep_tests heading="killed at"
fi
cmake --build "$build" -j "$(nproc)" --target "$target" zorvbsl-cli

results=$(mktemp -d /tmp/zorv-fault-sweep.XXXXXX)
start=$(date +%s)
set +e
ZORV_SWEEP=full ZORV_SWEEP_RESULTS="$results" \
  ctest --test-dir "$build" -R "^Points/$sweep\\." -j "$jobs" --output-on-failure >"$results/ctest.txt" 2>&1
status=$?
set -e
seconds=$(( $(date +%s) - start ))

python3 - "$results" "$seconds" "$jobs" "$heading" <<'PY'
import glob, os, re, sys
results, seconds, jobs, heading = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
rows = []
for path in sorted(glob.glob(os.path.join(results, "*.tsv"))):
    with open(path) as f:
        rows.append(f.read().rstrip("\n").split("\t"))
rows.sort(key=lambda r: int(r[0]))
print(f"| {heading} | form | first run exit | runs to recover | exits | firmware ok | settings ok | file rule ok | sensor ends with | first run s | all runs s |")
print("|---|---|---|---|---|---|---|---|---|---|---|")
good = 0
for r in rows:
    _, where, form, first, runs, exits, fw, st, fr, state, firstSecs, secs = r
    if runs != "not recovered" and fw == st == fr == "yes":
        good += 1
    print(f"| {where} | {form} | {first} | {runs} | {exits} | {fw} | {st} | {fr} | {state} | {firstSecs} | {secs} |")
log = open(os.path.join(results, "ctest.txt")).read()
total = re.search(r"tests passed, \d+ tests failed out of (\d+)", log)
print()
print(f"{good} of {len(rows)} points recover with nothing lost "
      f"({seconds} s with {jobs} points side by side; results in {results}).")
if total and int(total.group(1)) != len(rows):
    print(f"{int(total.group(1)) - len(rows)} points left no result: see {results}/ctest.txt")
PY
exit $status
