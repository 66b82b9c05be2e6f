#!/usr/bin/env bash
# Renders the window zorvbsl under a virtual X server into docs/: idle, during
# the upload and after a whole update of a simulated sensor (zorvsim), and
# the update history with that update on top; then the feedback form and a
# version offer.
#
#   ./scripts/screenshots.sh               # builds in build/screenshots
#   BUILD=build/dev ./scripts/screenshots.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

build="${BUILD:-$root/build/screenshots}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target zorvsim zorvbsl-screenshots zorvbsl-web-screenshots

work=$(mktemp -d /tmp/zorvbsl-shots.XXXXXX)
# A short port name, as the list would show a real one.
port="/tmp/ttySIM$$"
"$build/sim/zorvsim" --link "$port" --carried --address 3 --quiet >"$work/zorvsim.txt" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true; rm -f "$port"' EXIT
for _ in $(seq 50); do [ -e "$port" ] && break; sleep 0.1; done

# The window's stored settings and error file go to the scratch folder, not
# to the person's own. The screen is as wide as a bench computer's: the
# update history's dialog takes most of it for its sixteen columns.
XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1920x1080x24 -dpi 96" \
  "$build/tests/window/zorvbsl-screenshots" "$root/docs" "$port"
# The feedback form and a version offer.
XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" \
  "$build/tests/window/zorvbsl-web-screenshots" "$root/docs"
rm -rf "$work"
