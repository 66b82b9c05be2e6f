#!/usr/bin/env bash
# The Windows build, proven on Linux: builds the engine, its Windows tests and
# zorvbsl-cli.exe (statically linked) with Debian's MinGW-w64, runs the tests
# under wine (the serial and protocol tests against scripted peers on
# pseudo-terminals that zorv-pty-relay maps as COM ports), updates a
# simulated sensor with zorvbsl-cli.exe through a COM port that wine maps to
# the simulator's pseudo-terminal, checks what the simulated sensor holds,
# does the same through the window zorvbsl.exe (driven from another
# process on a virtual display, Xvfb), reads back the registry values the
# window stored at its close, and packs the release zip (scripts/pack.sh;
# scripts/package-check.sh starts its programs in a fresh wine prefix).
#
#   ./scripts/windows-check.sh            # everything
#   NO_E2E=1 ./scripts/windows-check.sh   # without the update under wine
#   ZORVSIM=path ./scripts/windows-check.sh   # a zorvsim built already (scripts/test.sh);
#                                             # zorv-pty-relay is taken from beside it
#   ZORV_WINDOWS_STAGE=build ./scripts/windows-check.sh   # only the cross build and the
#                                             # wine prefix (scripts/test.sh does these
#                                             # while other tests run)
#   WINDOWS_SHOTS_TO_DOCS=1 ./scripts/windows-check.sh   # the window's pictures
#                                             # (build/windows/shots) also into docs/
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

"$root/scripts/install-deps.sh"
"$root/scripts/install-deps.sh" windows

jobs=$(nproc)
win="$root/build/windows"
host="$root/build/windows-host"

echo "== cross build (x86_64-w64-mingw32) =="
cmake -S "$root" -B "$win" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DZORV_WITH_QT=OFF -DZORV_BENCH=ON >/dev/null
cmake --build "$win" -j "$jobs"
zorvsim=${ZORVSIM:-}
relay=""
[ -n "$zorvsim" ] && relay="$(dirname "$zorvsim")/zorv-pty-relay"
if [ -z "$zorvsim" ] || [ ! -x "$zorvsim" ] || [ ! -x "$relay" ]; then
  echo "== the simulator and the terminal relay (Linux) =="
  cmake -S "$root" -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORV_TESTS=OFF -DZORV_WITH_QT=OFF >/dev/null
  cmake --build "$host" -j "$jobs" --target zorvsim zorv-pty-relay
  zorvsim="$host/sim/zorvsim"
  relay="$host/sim/zorv-pty-relay"
fi

# A wine prefix of our own: its dosdevices links are the COM ports.
export WINEPREFIX="$win/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
[ -d "$WINEPREFIX/dosdevices" ] || wineboot -i >/dev/null 2>&1
# The prefix's own background processes start here, not with the first test:
# they would keep that test's output open, and ctest waiting, until wine ends.
wineboot >/dev/null 2>&1
# Windows open inside one virtual desktop that wine draws itself, frames
# and captions included: on a display without a window manager, wine would
# otherwise wait for one at every window that closes.
# wine's own Tahoma (its message font) and Marlett (the caption buttons),
# which this wine finds only in the prefix's font folder.
for font in tahoma.ttf tahomabd.ttf marlett.ttf; do
  if [ -f "/usr/share/wine/fonts/$font" ] && [ ! -f "$WINEPREFIX/drive_c/windows/Fonts/$font" ]; then
    cp "/usr/share/wine/fonts/$font" "$WINEPREFIX/drive_c/windows/Fonts/"
  fi
done
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
dos="$WINEPREFIX/dosdevices"
if [ "${ZORV_WINDOWS_STAGE:-}" = "build" ]; then
  echo "== cross build and wine prefix ready =="
  exit 0
fi

work=$(mktemp -d /tmp/zorvbsl-windows.XXXXXX)
sims=()
display=""
cleanup() {
  # The relay removes the links it made when it ends.
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${sims[@]}"; do wait "$pid" 2>/dev/null || true; done
  WINEPREFIX="$win/wine" wine reg delete 'HKLM\Software\Wine\Ports' /f >/dev/null 2>&1 || true
  wineserver -k 2>/dev/null || true
  if [ -n "$display" ]; then kill "$display" 2>/dev/null || true; wait "$display" 2>/dev/null || true; fi
  rm -f "$dos/com5" "$dos/com6" "$dos/com7" "$dos/com11" "$dos/com12" "$dos/com13" "$dos/com14" "$dos/com15" "$dos/com16"
}
trap cleanup EXIT

# start_sim LINK COMn ARGS...: a simulator on LINK, seen by wine as COMn; its
# process id in sim_pid. The port is declared as wine's own, as a person maps
# a serial port there: wine then names it among the system's ports (its
# device names and its serial port map, which a port list reads), but only
# once its server starts again (restart_wine), so every port is declared
# before the one restart.
start_sim() {
  local link=$1 com=$2; shift 2
  "$zorvsim" --link "$link" "$@" >"$link.txt" 2>&1 &
  sim_pid=$!
  sims+=("$sim_pid")
  for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
  [ -e "$link" ] || { echo "zorvsim did not start:"; cat "$link.txt"; exit 1; }
  ln -sfn "$link" "$dos/$com"
  wine reg add 'HKLM\Software\Wine\Ports' /v "${com^^}" /d "$link" /f >/dev/null 2>&1
}

# stop_sim PID: ends a simulator and waits until it has written its report. The
# end-to-end groups run in subshells of their own, which cannot wait for a
# child of the script: they watch the process end instead.
stop_sim() {
  local state=""
  kill -TERM "$1" 2>/dev/null || true
  while [ -r "/proc/$1/stat" ]; do
    read -r _ _ state _ <"/proc/$1/stat" 2>/dev/null || break
    [ "$state" = Z ] && break
    sleep 0.1
  done
}

# restart_wine: wine's server and the prefix's background processes started
# again, on the virtual display, with the ports declared so far.
restart_wine() {
  wineserver -k 2>/dev/null || true
  # wine's server writes a dump of its objects when a terminal it holds hangs
  # up, as the simulators' terminals do: its output goes to a file. It stays
  # up between programs: one that ended between two programs would be started
  # again by the next, with that program's output, and the desktop with it,
  # which refuses the first windows. The prefix's own background processes
  # start here, not with the first test: they would keep that test's output
  # open, and ctest waiting, until wine ends.
  wineserver -p >>"$work/wineserver.txt" 2>&1
  wineboot >/dev/null 2>&1
}

# check_sensor REPORT STATUS PROGRAM [ADDRESS SERIAL]: what the simulated
# sensor holds after an update by PROGRAM that ended with STATUS.
calibration="0.512 -1.250000e+02 2.500000e+02 0.000000e+00 22.5 9.0"
serial="Z9-0042317"
address="3"
check_sensor() {
  python3 - "$1" "${4:-$address}" "$calibration" "${5:-$serial}" "$2" "$3" <<'PY'
import json, sys
report, address, calibration, serial, status, program = sys.argv[1:7]
r = json.load(open(report))
s, f = r["sensor"], r["flash"]
checks = [
    (program + " finished with exit status 0", int(status) == 0),
    ("flash equals the carried image", f["imageGiven"] and f["matchesImage"]),
    ("firmware self-check good", f["selfCheckGood"]),
    ("sensor runs version 398", s["state"] == "firmware" and s["version"] == "398"),
    ("address kept", s["address"] == address),
    ("calibration kept", s["calibration"] == calibration),
    ("serial number kept", s["serialNumber"] == serial),
]
for text, ok in checks:
    print(("ok   " if ok else "FAIL ") + text)
sys.exit(0 if all(ok for _, ok in checks) else 1)
PY
}

# win_path PATH: the Windows name wine gives a Linux path (its drive Z:).
win_path() { printf 'Z:%s' "${1//\//\\}"; }

# reg_value NAME: the window's stored value NAME as "wine reg query" shows it.
reg_value() {
  wine reg query 'HKCU\Software\Zorvane Devices, Inc\ZorvBSL' /v "$1" 2>/dev/null | tr -d '\r' |
    awk -v name="$1" '$1 == name { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'
}

# The end-to-end runs below use ports of their own and data folders of their
# own, so they run side by side in groups (run_groups), under one wine server.

# The update by zorvbsl-cli.exe on COM5.
e2e_cli() {
  echo "== zorvbsl-cli.exe updates a simulated sensor on COM5 under wine =="
  # The data folder below a user folder named with a letter the prefix's
  # ANSI code page lacks ("Ł"), a firmware file and a settings file in a
  # folder named as a Polish system names it: each name reaches the program,
  # its files and its output as it is.
  local cli="$win/src/cli/zorvbsl-cli.exe"
  local data="$work/Łukasz/data"
  local named="$work/Oprogramowanie układowe"
  mkdir -p "$data" "$named"
  cp "$root/firmware/DGZ9 3-98.txt" "$named/"
  local wdata wfirmware wsettings status restore_status inspect_status bad_folder_status
  wdata=$(win_path "$data") wfirmware=$(win_path "$named/DGZ9 3-98.txt") wsettings=$(win_path "$named/Z9 ustawienia.txt")
  set +e
  (cd "$data" && wine "$cli" --port COM5 --yes --plain --data-folder "$wdata") >"$work/cli-update.txt" 2>&1
  status=$?
  # The settings the update kept, given back from the named folder.
  cp "$data/Z9 Zazad Eravo.sensors/restored/"*.txt "$named/Z9 ustawienia.txt"
  wine "$cli" --port COM5 --yes --plain --data-folder "$wdata" --restore-settings "$wsettings" \
    >"$work/cli-restore.txt" 2>&1
  restore_status=$?
  wine "$cli" --inspect "$wfirmware" >"$work/cli-inspect.txt" 2>&1
  inspect_status=$?
  # The file loads before the port (absent) is opened.
  wine "$cli" -rep --firmware "$wfirmware" --port COM9 --yes --plain --data-folder "$wdata" >"$work/cli-rep.txt" 2>&1
  # A data folder that cannot be made (a name Windows refuses): the run stops
  # before the erase, with the system's reason and its own code.
  wine "$cli" --port COM5 --yes --plain --data-folder "$wdata\\bad<name" >"$work/cli-bad-folder.txt" 2>&1
  bad_folder_status=$?
  set -e
  # The ports wine maps, listed without probing: the simulators' COM5 and COM6.
  local ports
  ports=$(wine "$win/src/cli/zorvbsl-cli.exe" --list-ports | tr -d '\r')
  echo "$ports"
  for com in COM5 COM6; do
    grep -qx "$com Communications Port" <<<"$ports" || { echo "FAIL zorvbsl-cli.exe --list-ports names no $com"; exit 1; }
  done
  echo "ok   zorvbsl-cli.exe --list-ports names COM5 and COM6"
  stop_sim "$cli_sim"
  cat "$work/port.txt" "$work/cli-update.txt" "$work/cli-restore.txt" "$work/cli-inspect.txt" "$work/cli-rep.txt"
  check_sensor "$work/sensor.json" "$status" zorvbsl-cli.exe
  failed=0
  named_check() {  # named_check TEXT COMMAND...
    local text=$1; shift
    if "$@" >/dev/null 2>&1; then echo "ok   $text"; else echo "FAIL $text"; failed=1; fi
  }
  local log="Z9 Zazad Eravo Firmware Updater.errors.txt"
  named_check "the log in $data" test -f "$data/$log"
  named_check "the record in $data" test -f "$data/Z9 Zazad Eravo updates.csv"
  named_check "the snapshot in $data" compgen -G "$data/Z9 Zazad Eravo.sensors/restored/*.txt"
  named_check "no other folder made for Łukasz" test "$(cd "$work" && ls -d -- *ukasz*)" = "Łukasz"
  named_check "the output names the log as UTF-8" grep -qF "(log: $wdata\\$log)" "$work/cli-update.txt"
  named_check "the log names the snapshot as UTF-8" grep -qF "as $wdata\\Z9 Zazad Eravo.sensors\\" "$data/$log"
  named_check "--restore-settings $wsettings ended with 0" test "$restore_status" = 0
  named_check "--restore-settings names the file as UTF-8" grep -qF "Restoring the settings from $wsettings on COM5" \
    "$work/cli-restore.txt"
  named_check "--inspect $wfirmware ended with 0" test "$inspect_status" = 0
  named_check "--inspect names the file as UTF-8" grep -qF "File: $wfirmware (" "$work/cli-inspect.txt"
  named_check "--firmware $wfirmware loaded" grep -qF "Updating to DGZ9 3.98 on COM9" "$work/cli-rep.txt"
  cat "$work/cli-bad-folder.txt"
  named_check "a data folder Windows refuses ends with 1" test "$bad_folder_status" = 1
  named_check "a data folder Windows refuses has its own message" grep -qF "Data Folder Error" "$work/cli-bad-folder.txt"
  named_check "a data folder Windows refuses has its own code" \
    grep -qF "result: -1101 (update failed) kRunSettingsNotSaved" "$work/cli-bad-folder.txt"
  named_check "no code is unnamed" bash -c '! grep -qF unnamed "$0"' "$work/cli-bad-folder.txt"
  [ "$failed" = 0 ] || exit 1
}

# Two sensors updated at once on COM11 and COM12.
e2e_parallel() {
  echo "== zorvbsl-cli.exe updates two simulated sensors at once on COM11 and COM12 under wine =="
  mkdir -p "$work/parallel"
  local status
  # A data folder that ends in a backslash and holds a space: the runs get
  # it, quoted, on their command lines.
  set +e
  (cd "$work/parallel" && wine "$win/src/cli/zorvbsl-cli.exe" --json --yes --data-folder 'two ports\' COM11 COM12 \
    >"$work/parallel.json")
  status=$?
  set -e
  python3 - "$work/parallel.json" "$status" "$work/parallel/two ports" <<'PY'
import json, os, sys
path, status, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3]
lines = [json.loads(l) for l in open(path, encoding="utf-8") if l.strip()]
summary, events = lines[-1], lines[:-1]
runs = {r["port"]: r for r in summary.get("runs", [])}
log = os.path.join(folder, "Z9 Zazad Eravo Firmware Updater.errors.txt")
logged = open(log, encoding="utf-8").read() if os.path.exists(log) else ""
checks = [
    ("zorvbsl-cli.exe finished with exit status 0", status == 0),
    ("every event names its port", all(e.get("port") in ("COM11", "COM12") for e in events)),
    ("a result event from each port",
     sorted(e["port"] for e in events if e.get("event") == "result" and e.get("code") == 1) == ["COM11", "COM12"]),
    ("the summary says ok with exit status 0",
     summary.get("event") == "summary" and summary.get("ok") is True and summary.get("exitStatus") == 0),
    ("the summary has both runs, each updated with its settings restored",
     sorted(runs) == ["COM11", "COM12"] and all(r["result"] == "updated" and r["exitStatus"] == 0 and
                                                r["settingsRestored"] for r in runs.values())),
    ("the summary names each sensor",
     all(runs.get("COM1%d" % n, {}).get("serialNumber") == "Z9-000001%d" % n and
         runs.get("COM1%d" % n, {}).get("address") == str(n) for n in (1, 2))),
    ("one log in the data folder, with the lines of both runs", "[COM11]" in logged and "[COM12]" in logged),
]
for text, ok in checks:
    print(("ok   " if ok else "FAIL ") + text)
if not all(ok for _, ok in checks):
    print(open(path, encoding="utf-8").read())
    sys.exit(1)
PY
  for n in 1 2; do stop_sim "${parallel_sims[$n]}"; done
  for n in 1 2; do check_sensor "$work/parallel-sensor$n.json" "$status" "zorvbsl-cli.exe on COM1$n" "$n" "Z9-000001$n"; done
}

# One port of a parallel update with no simulator behind it (COM14).
e2e_parallel_absent() {
  echo "== a parallel update under wine where one port has no simulator (COM14) =="
  mkdir -p "$work/parallel"
  local status row_status
  set +e
  (cd "$work/parallel" && wine "$win/src/cli/zorvbsl-cli.exe" --plain --yes --data-folder . COM13 COM14 \
    >"$work/parallel-plain.txt" 2>&1)
  status=$?
  set -e
  stop_sim "${parallel_sims[3]}"
  tr -d '\r' <"$work/parallel-plain.txt" >"$work/parallel-plain-lf.txt"
  failed=0
  expect() {
    if grep -Eq "$2" "$work/parallel-plain-lf.txt"; then echo "ok   $1"; else echo "FAIL $1"; failed=1; fi
  }
  if [ "$status" = 1 ]; then echo "ok   exit status 1, as on Linux"; else echo "FAIL exit status $status, not 1"; failed=1; fi
  expect "the summary line counts one updated and one failed" \
    '^2 sensors in [0-9]+ seconds: 1 updated, 0 with settings not restored, 1 failed$'
  expect "COM14's row: failed with the code Linux gives a port that is not there" '^COM14 +unknown +failed \(-20\) '
  [ "$failed" = 0 ] || { cat "$work/parallel-plain-lf.txt"; exit 1; }
  # COM13's run, as its row tells it, and what its sensor holds.
  row_status=1
  grep -Eq '^COM13 +Z9-0000013, address 3.* updated +[0-9]+ s  restored$' "$work/parallel-plain-lf.txt" && row_status=0
  check_sensor "$work/parallel-sensor3.json" "$row_status" "zorvbsl-cli.exe's run on COM13" 3 Z9-0000013
}

# A parallel update stopped by Ctrl+C (COM15, COM16).
e2e_parallel_stopped() {
  echo "== a parallel update under wine stopped by Ctrl+C (COM15, COM16) =="
  mkdir -p "$work/parallel"
  local status mode stopped_mode
  # Ctrl+C to the parent alone, as a console gives it: it passes it on, each
  # run stops at its safe point, and the summary follows.
  set +e
  (cd "$work/parallel" && timeout --foreground --preserve-status -s INT 6 wine "$win/src/cli/zorvbsl-cli.exe" \
    --plain --yes --data-folder stopped COM15 COM16 >"$work/parallel-stopped.txt" 2>&1)
  status=$?
  set -e
  tr -d '\r' <"$work/parallel-stopped.txt" >"$work/parallel-stopped-lf.txt"
  failed=0
  stopped() {
    if grep -Eq "$2" "$work/parallel-stopped-lf.txt"; then echo "ok   $1"; else echo "FAIL $1"; failed=1; fi
  }
  if [ "$status" = 1 ]; then echo "ok   stopped by Ctrl+C: exit status 1, as on Linux"; else
    echo "FAIL stopped by Ctrl+C: exit status $status, not 1"; failed=1; fi
  stopped "the parent says every run stops" '^Stopping every run at its next safe point'
  stopped "COM15 stopped at its safe point" '^COM15: result: -40 '
  stopped "COM16 stopped at its safe point" '^COM16: result: -40 '
  stopped "the summary line counts two failed" '^2 sensors in [0-9]+ seconds: 0 updated, 0 with settings not restored, 2 failed$'
  for n in 5 6; do stop_sim "${parallel_sims[$n]}"; done
  # Each comm device was let go properly, back in its command mode.
  for n in 5 6; do
    mode=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["line"]["commMode"])' \
      "$work/parallel-sensor$n.json" 2>/dev/null || true)
    stopped_mode="COM1$n's comm device left in its command mode"
    if [ "$mode" = command ]; then echo "ok   $stopped_mode"; else echo "FAIL $stopped_mode ('$mode')"; failed=1; fi
  done
  [ "$failed" = 0 ] || { cat "$work/parallel-stopped-lf.txt"; exit 1; }
}

# The window on the virtual display: its own tests, then zorvbsl.exe on the
# simulated sensor on COM7.
e2e_window() {
  echo "== the window under wine on a virtual display: its own tests, then zorvbsl.exe on a simulated sensor =="
  local shots="$win/shots" status=0
  rm -rf "$shots" && mkdir -p "$shots"
  dpi() { wine reg add "HKCU\\Control Panel\\Desktop" /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1; }
  dpi 96
  ZORV_SHOTS="Z:$shots" ctest --test-dir "$win" --output-on-failure --timeout 600 -L "^display\$" || status=$?
  if [ "$status" = 0 ]; then
    ZORV_SIM_PORT=COM7 ZORV_SHOTS="Z:$shots" wine "$win/tests/zorvbsl_exe_tests.exe" || status=$?
  fi
  if [ "$status" = 0 ]; then
    # The layout again at 150 %, as a per-monitor aware program sees it.
    dpi 144
    ZORV_EXPECT_DPI=144 ZORV_SHOTS="Z:$shots" wine "$win/tests/zorvbsl_face_tests.exe" \
      --gtest_filter="*EveryControl*:*SystemMessageFont*:*NothingIsCutOff*" || status=$?
    dpi 96
  fi
  stop_sim "$window_sim"
  cat "$work/window-port.txt"
  check_sensor "$work/window-sensor.json" "$status" zorvbsl.exe
  echo "the window's stored settings (wine reg query):"
  failed=0
  local expected name want got
  for expected in "CommPort=COM7" "FindAllComms=0x0" "VerboseLog=0x1"; do
    name=${expected%%=*} want=${expected#*=} got=$(reg_value "${expected%%=*}")
    if [ "$got" = "$want" ]; then echo "ok   $name = $got"; else echo "FAIL $name = '$got', not $want"; failed=1; fi
  done
  [ "$failed" = 0 ] || exit 1
  for bmp in "$shots"/win32-*.bmp; do
    png="${bmp%.bmp}.png"
    python3 "$root/scripts/bmp-to-png.py" "$bmp" "$png"
    if [ "${WINDOWS_SHOTS_TO_DOCS:-0}" = "1" ]; then cp "$png" "$root/docs/"; fi
  done
  echo "pictures: $shots"
}

# run_groups GROUP...: the groups side by side, each a list of e2e_ functions
# joined by "+" that run one after another; each group's output is shown once
# all have ended, and the check fails naming each group that failed.
run_groups() {
  local group step pids=() failed=() i=0
  for group in "$@"; do
    (
      set -e
      IFS=+ read -ra steps <<<"$group"
      for step in "${steps[@]}"; do
        started=$SECONDS
        "e2e_$step"
        echo "-- e2e_$step took $((SECONDS - started)) s"
      done
    ) >"$work/group-$i.txt" 2>&1 &
    pids+=($!)
    i=$((i + 1))
  done
  i=0
  for group in "$@"; do
    wait "${pids[$i]}" || failed+=("$group")
    cat "$work/group-$i.txt"
    i=$((i + 1))
  done
  if [ "${#failed[@]}" -gt 0 ]; then
    echo "FAIL the end-to-end runs under wine: ${failed[*]} (each group's output above)"
    exit 1
  fi
}

# One virtual display (Xvfb) for all that runs under wine here: the window's
# tests need it, and the wine server, started on it once, serves the console
# programs as well.
Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nolisten tcp 3>"$work/display.txt" >"$work/xvfb.txt" 2>&1 &
display=$!
for _ in $(seq 100); do [ -s "$work/display.txt" ] && break; sleep 0.1; done
[ -s "$work/display.txt" ] || { echo "Xvfb did not start:"; cat "$work/xvfb.txt"; exit 1; }
export DISPLAY=":$(cat "$work/display.txt")"

# Every simulator first, then one restart of wine's server, which names
# their ports from then on.
start_sim "$work/tests-port" com6 --device vcd
if [ "${NO_E2E:-0}" != "1" ]; then
  start_sim "$work/port" com5 --carried --device vcd --sensor-type u --sensor-version 390 \
    --address "$address" --calibration "$calibration" --serial "$serial" --report-json "$work/sensor.json"
  cli_sim=$sim_pid
  declare -A parallel_sims
  for n in 1 2 3 5 6; do
    start_sim "$work/parallel-port$n" "com1$n" --carried --device vcd --sensor-type u --sensor-version 390 \
      --address "$n" --calibration "$calibration" --serial "Z9-000001$n" --report-json "$work/parallel-sensor$n.json"
    parallel_sims[$n]=$sim_pid
  done
  start_sim "$work/window-port" com7 --carried --device vcd --sensor-type u --sensor-version 390 \
    --address "$address" --calibration "$calibration" --serial "$serial" --report-json "$work/window-sensor.json"
  window_sim=$sim_pid
fi
rm -f "$dos/com9" "$dos/com14"
restart_wine

echo "== tests under wine =="
# Each scripted peer of the serial and protocol tests asks the relay for a
# pseudo-terminal of its own, linked in as COM21 and up.
"$relay" --dosdevices "$dos" --address-file "$work/relay.address" >"$work/relay.txt" 2>&1 &
sims+=($!)
for _ in $(seq 50); do [ -s "$work/relay.address" ] && break; sleep 0.1; done
[ -s "$work/relay.address" ] || { echo "zorv-pty-relay did not start:"; cat "$work/relay.txt"; exit 1; }
wine_tests() {
  ZORV_PTY_RELAY=$(cat "$work/relay.address") ZORV_TEST_PORT=COM6 ZORV_TEST_ABSENT_PORT=COM9 \
    ctest --test-dir "$win" --output-on-failure --timeout 600 -LE display "$@"
}
# The serial tests time the gaps of a streamed line; several programs side by
# side under wine (and the fuzz targets beside this script in
# scripts/test.sh) can stall one long enough to read as silence. What failed
# runs again, one program at a time, and only a second failure fails here.
if ! wine_tests -j "$((jobs * 2))"; then
  echo "== tests under wine: the programs that failed, again one at a time =="
  wine_tests --rerun-failed -j 1
fi

if [ "${NO_E2E:-0}" != "1" ]; then
  run_groups cli window parallel+parallel_absent+parallel_stopped
  wineserver -k 2>/dev/null || true
fi

echo "== release zip =="
# Packed where the release packs it (scripts/pack.sh); the zip's programs and
# the MSI are tried in a fresh wine prefix by scripts/package-check.sh.
zip=$("$root/scripts/pack.sh" zip "$win" "$win" | tail -n 1)
echo "made $zip"

echo "== Windows check passed =="
