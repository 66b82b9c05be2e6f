#!/usr/bin/env bash
# Starts a simulated VCD with a Z9 Zazad Eravo sensor (zorvsim) at the real
# 9600 baud, and the window zorvbsl with the simulator's port in its list, so
# a person can watch a whole update: press Start (or Enter) in the window.
# When the window is closed, prints what the simulated sensor holds.
#
#   ./scripts/watch-update.sh            # paced like a real line (about a minute and a half)
#   FAST=1 ./scripts/watch-update.sh     # as fast as the line allows
#   BUILD=build/dev ./scripts/watch-update.sh
#
# Needs a display. The window's stored settings and its error file go to a
# scratch folder (printed at the end), not to your own.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "watch-update.sh: no display (DISPLAY is not set); the window needs one." >&2
  echo "Without a display, ./scripts/update-simulated-sensor.sh runs the same update with zorvbsl-cli." >&2
  exit 2
fi

build="${BUILD:-$root/build/watch}"
if [ -z "${BUILD:-}" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORV_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j "${JOBS:-2}" --target zorvsim zorvbsl

work=$(mktemp -d /tmp/zorvbsl-watch.XXXXXX)
port="$work/port"
pace=(--pace)
[ "${FAST:-0}" = "1" ] && pace=()

"$build/sim/zorvsim" --link "$port" --carried --address 3 --serial Z9-0042317 \
  --report-json "$work/sensor.json" "${pace[@]}" >"$work/zorvsim.txt" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$port" ] && break; sleep 0.1; done
[ -e "$port" ] || { echo "watch-update.sh: zorvsim did not start:" >&2; cat "$work/zorvsim.txt" >&2; exit 1; }

echo "== the simulated sensor is on $port; press Start in the window =="
XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" "$build/src/window/qt/zorvbsl" --add-port "$port" || true

kill -TERM $sim
wait $sim 2>/dev/null || true
trap - EXIT
echo
echo "== what the simulated sensor holds now =="
cat "$work/zorvsim.txt"
echo
echo "== the window's error file: $work/data/Zorvane/ZorvBSL/Z9 Zazad Eravo Firmware Updater.errors.txt =="
