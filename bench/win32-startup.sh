#!/usr/bin/env bash
# zorvbsl.exe's start-up to a painted window with its ports listed, and its
# peak working set, under wine on a virtual display (Xvfb): not Windows
# itself, whose figures only a Windows machine gives (docs/PERFORMANCE.md).
#
#   bench/win32-startup.sh [RUNS]     # 9 runs unless told
#
# Uses the cross build and the wine prefix of scripts/windows-check.sh
# (ZORV_WINDOWS_STAGE=build ./scripts/windows-check.sh makes both, and the
# Linux zorvsim in build/windows-host), with the benchmarks built in. A
# simulated comm device sits behind COM5, which the window is given with
# --add-port, as the Qt window's start-up figure adds the simulator's port.
set -euo pipefail
cd "$(dirname "$0")/.."
win="$(pwd)/build/windows"
runs=${1:-9}
[ -d "$win/wine/dosdevices" ] || { echo "no wine prefix: run ZORV_WINDOWS_STAGE=build ./scripts/windows-check.sh first"; exit 1; }
cmake -S . -B "$win" -DZORV_BENCH=ON >/dev/null
cmake --build "$win" -j2 --target win32_startup zorvbsl
export WINEPREFIX="$win/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
zorvsim=${ZORVSIM:-$(pwd)/build/windows-host/sim/zorvsim}
[ -x "$zorvsim" ] || { echo "no zorvsim at $zorvsim (ZORVSIM=path)"; exit 1; }
work=$(mktemp -d /tmp/zorvbsl-bench.XXXXXX)
"$zorvsim" --link "$work/port" --device vcd >"$work/sim.txt" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true; wait $sim 2>/dev/null || true; rm -f "$WINEPREFIX/dosdevices/com5"; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -e "$work/port" ] && break; sleep 0.1; done
ln -sfn "$work/port" "$WINEPREFIX/dosdevices/com5"
wineserver -k 2>/dev/null || true
# The server and the prefix's background processes start before the first
# run, so the runs measure the program and not wine's own start.
xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" bash -c '
  wineserver -p >/dev/null 2>&1
  wineboot >/dev/null 2>&1
  status=0
  wine "$0/bench/win32_startup.exe" "$1" -- --add-port COM5 || status=$?
  wineserver -k 2>/dev/null || true
  exit $status' "$win" "$runs"
