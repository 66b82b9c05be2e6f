#!/usr/bin/env bash
# The main job: builds the updater and the simulator, starts a simulated VCD
# with a Z9 Zazad Eravo sensor behind it, updates the sensor's firmware with
# zorvbsl-cli, then shows and checks what the simulated sensor holds.
#
#   ./scripts/update-simulated-sensor.sh          # as fast as the line allows
#   PACE=1 ./scripts/update-simulated-sensor.sh   # at the real 9600 baud (slower)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

"$root/scripts/install-deps.sh"

build="$root/build/main-job"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORV_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target zorvsim zorvbsl-cli

work=$(mktemp -d /tmp/zorvbsl-main-job.XXXXXX)
port="$work/port"
calibration="0.512 -1.250000e+02 2.500000e+02 0.000000e+00 22.5 9.0"
serial="Z9-0042317"
address="3"
pace=()
[ "${PACE:-0}" = "1" ] && pace=(--pace)

"$build/sim/zorvsim" --link "$port" --carried --device vcd --sensor-type u --sensor-version 390 \
  --address "$address" --calibration "$calibration" --serial "$serial" \
  --report-json "$work/sensor.json" "${pace[@]}" >"$work/zorvsim.txt" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$port" ] && break; sleep 0.1; done

echo "== zorvbsl-cli updates the simulated sensor on $port =="
set +e
"$build/src/cli/zorvbsl-cli" --yes --data-folder "$work" "$port"
status=$?
set -e

kill -TERM $sim
wait $sim 2>/dev/null || true
trap - EXIT

echo
echo "== what the simulated sensor holds now =="
cat "$work/zorvsim.txt"
echo
echo "== log file: $work/Z9 Zazad Eravo Firmware Updater.errors.txt =="

python3 - "$work/sensor.json" "$address" "$calibration" "$serial" "$status" <<'PY'
import json, sys
report, address, calibration, serial, status = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
r = json.load(open(report))
s, f = r["sensor"], r["flash"]
checks = [
    ("zorvbsl-cli finished with exit status 0", status == 0),
    ("flash equals the carried image DGZ9 3.98", f["imageGiven"] and f["matchesImage"]),
    ("firmware self-check: " + f["selfCheck"], f["selfCheckGood"]),
    ("sensor runs the new firmware, version " + s["version"], s["state"] == "firmware" and s["version"] == "398"),
    ("address unchanged (" + s["address"] + ")", s["address"] == address),
    ("calibration unchanged", s["calibration"] == calibration),
    ("serial number unchanged (" + s["serialNumber"] + ")", s["serialNumber"] == serial),
    ("sensor type unchanged (" + s["type"] + ")", s["type"] == "u"),
]
for text, ok in checks:
    print(("  ok    " if ok else "  FAIL  ") + text)
ok = all(ok for _, ok in checks)
print("VERIFIED: the simulated sensor was updated and kept its settings" if ok else "NOT VERIFIED")
sys.exit(0 if ok else 1)
PY
