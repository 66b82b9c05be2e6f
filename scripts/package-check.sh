#!/usr/bin/env bash
# The release packages as the people who install them meet them: packs the
# Debian package, the Windows zip and the MSI from programs built already (or
# takes a release's dist/), then
#   - the Debian package: lintian finds no error, its desktop entry and
#     AppStream data validate, it installs with dpkg -i, the installed
#     zorvbsl-cli updates a simulated sensor, "man zorvbsl-cli" shows a page
#     that names every option of --help and every exit status, and it
#     removes and purges leaving nothing behind;
#   - signing: a throwaway self-signed certificate signs both programs and
#     the MSI, osslsigncode verifies each, and a changed byte breaks each;
#   - in a fresh wine prefix, as a person's machine has it: the zip's
#     programs start; the MSI installs per machine with msiexec /qn, its
#     zorvbsl-cli.exe updates a simulated sensor, the Start-menu shortcut and
#     the "Apps & features" entry are there, and msiexec /x removes the
#     program and keeps the data folder with its snapshot and the settings.
#
#   ./scripts/package-check.sh          # each package once (scripts/test.sh)
#   ./scripts/package-check.sh --full   # also the MSI's upgrade from an older
#                                       # version and the refused downgrade
#                                       # (scripts/release.sh --check)
#
# ZORV_WINDOWS_BUILD: the Windows build (build/windows, the one
# scripts/windows-check.sh makes); ZORV_LINUX_BUILD: a Linux build
# (build/release-linux, made as the release makes it when it is not there;
# scripts/test.sh gives its own plain build). The programs missing in either
# are built there.
# ZORVSIM: a zorvsim built already. ZORV_DIST: check the packages there
# instead of packing them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
started=$SECONDS

full=0
case "${1:-}" in
  "") ;;
  --full) full=1 ;;
  *) sed -n '2,29p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
esac

"$root/scripts/install-deps.sh"
"$root/scripts/install-deps.sh" windows
"$root/scripts/install-deps.sh" package

win=${ZORV_WINDOWS_BUILD:-$root/build/windows}
lin=${ZORV_LINUX_BUILD:-$root/build/release-linux}
version=$(sed -n 's/^project(ZorvBSL VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
work=$(mktemp -d /tmp/zorvbsl-package.XXXXXX)
sims=()
fresh=""
cleanup() {
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${sims[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -n "$fresh" ] && { WINEPREFIX="$fresh" wineserver -k 2>/dev/null || true; rm -rf "$fresh"; }
  rm -rf "$work"
}
trap cleanup EXIT

declare -a times
stage_started=$SECONDS
# stage NAME: the time of the stage before is noted, NAME begins
stage_name=""
stage() {
  [ -n "$stage_name" ] && times+=("$(printf '%4d s  %s' $((SECONDS - stage_started)) "$stage_name")")
  stage_name=$1 stage_started=$SECONDS
  if [ -n "$1" ]; then echo "== $1 =="; fi
}
failed=0
# check TEXT COMMAND...: one named check; a failure is counted, not fatal, so
# every check of a stage reports
check() {
  local text=$1; shift
  if "$@" >"$work/check.txt" 2>&1; then echo "ok   $text"; else
    echo "FAIL $text"; sed 's/^/     /' "$work/check.txt" | head -n 20; failed=1; fi
}
end_stage_checks() { [ "$failed" = 0 ] || { echo "== package check FAILED in: $stage_name =="; exit 1; }; }

stage "programs"
if [ -z "${ZORV_DIST:-}" ]; then
  if [ -f "$win/build.ninja" ]; then
    ${ZORV_BUILD_NICE:-nice -n 10} cmake --build "$win" -j "$(nproc)" --target zorvbsl zorvbsl-cli win32_startup
  else
    "$root/scripts/build-release.sh" windows "$win" win32_startup
  fi
  if [ -f "$lin/build.ninja" ]; then
    ${ZORV_BUILD_NICE:-nice -n 10} cmake --build "$lin" -j "$(nproc)" --target zorvbsl zorvbsl-cli zorvsim
  else
    "$root/scripts/build-release.sh" linux "$lin" zorvsim
  fi
fi
zorvsim=${ZORVSIM:-$lin/sim/zorvsim}
[ -x "$zorvsim" ] || "$root/scripts/build-release.sh" linux "$lin" zorvsim
[ -x "$zorvsim" ] || zorvsim=$lin/sim/zorvsim
startup="$win/bench/win32_startup.exe"
[ -f "$startup" ] || { echo "no $startup: build it (cmake --build $win --target win32_startup)"; exit 1; }

stage "packing"
if [ -n "${ZORV_DIST:-}" ]; then
  dist=$(cd "$ZORV_DIST" && pwd)
else
  dist=$work/dist
  "$root/scripts/pack.sh" deb "$lin" "$dist" >/dev/null
  "$root/scripts/pack.sh" zip "$win" "$dist" >/dev/null
  "$root/scripts/pack.sh" msi "$win" "$dist" >/dev/null
fi
deb=$(ls "$dist"/zorvbsl_"$version"_*.deb)
zip=$dist/zorvbsl-$version-windows-x64.zip
msi=$dist/zorvbsl-$version-windows-x64.msi
ls -l "$dist"

# --- sensor updates, on both systems -------------------------------------
calibration="0.512 -1.250000e+02 2.500000e+02 0.000000e+00 22.5 9.0"
serial="Z9-0042317"
address="3"
# start_sim LINK ARGS...: a simulator on the pseudo-terminal LINK
start_sim() {
  local link=$1; shift
  "$zorvsim" --link "$link" "$@" >"$link.txt" 2>&1 &
  sims+=($!)
  for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
  [ -e "$link" ] || { echo "zorvsim did not start:"; cat "$link.txt"; exit 1; }
}
start_sensor() {  # start_sensor LINK: a sensor on firmware 3.90 waiting for its update
  start_sim "$1" --carried --device vcd --sensor-type u --sensor-version 390 --address "$address" \
    --calibration "$calibration" --serial "$serial" --report-json "$1.json"
}
stop_last_sim() {
  kill -TERM "${sims[-1]}"
  wait "${sims[-1]}" 2>/dev/null || true
  unset 'sims[-1]'
}
# sensor_updated REPORT STATUS: what the simulator holds after an update that
# ended with STATUS
sensor_updated() {
  python3 - "$1" "$2" "$address" "$calibration" "$serial" <<'PY'
import json, sys
report, status, address, calibration, serial = sys.argv[1:6]
r = json.load(open(report))
s, f = r["sensor"], r["flash"]
checks = [
    ("exit status 0", int(status) == 0),
    ("flash equals the carried image", f["imageGiven"] and f["matchesImage"]),
    ("firmware self-check good", f["selfCheckGood"]),
    ("sensor runs version 398", s["state"] == "firmware" and s["version"] == "398"),
    ("address, calibration and serial number kept",
     (s["address"], s["calibration"], s["serialNumber"]) == (address, calibration, serial)),
]
bad = [text for text, ok in checks if not ok]
print("not so: " + "; ".join(bad) if bad else "all of: " + "; ".join(t for t, _ in checks))
sys.exit(1 if bad else 0)
PY
}

# --- the Debian package --------------------------------------------------
stage "the Debian package: lintian and validators"
unpacked=$work/deb
dpkg-deb -x "$deb" "$unpacked"
# What counts is lintian's errors; its other tags are shown.
lint_status=0
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 || lint_status=$?
sed 's/^/     /' "$work/lintian.txt"
check "lintian reports no errors" test "$lint_status" = 0
check "desktop-file-validate passes" desktop-file-validate "$unpacked/usr/share/applications/com.zorvane.ZorvBSL.desktop"
check "appstreamcli validate passes" appstreamcli validate --no-net "$unpacked/usr/share/metainfo/com.zorvane.ZorvBSL.metainfo.xml"
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
check "zorvbsl in /usr/bin" grep -qx './usr/bin/zorvbsl' <<<"$contents"
check "zorvbsl-cli in /usr/bin" grep -qx './usr/bin/zorvbsl-cli' <<<"$contents"
check "no simulator in the package" bash -c '! grep -q zorvsim <<<"$0"' "$contents"
check "no libraries copied in (Qt comes from its packages)" bash -c '! grep -q "\.so" <<<"$0"' "$contents"
check "Qt is a dependency" bash -c 'dpkg-deb -f "$0" Depends | grep -q libqt6widgets6' "$deb"
check "an icon in each size" test "$(grep -c 'hicolor/.*/apps/com.zorvane.ZorvBSL.png' <<<"$contents")" -ge 6
check "README.Debian names the dialout group" grep -q 'usermod -aG dialout' "$unpacked/usr/share/doc/zorvbsl/README.Debian"
end_stage_checks

stage "the Debian package: installed, run, removed"
if dpkg-query -W -f='${Status}' zorvbsl 2>/dev/null | grep -q 'install ok installed'; then
  echo "zorvbsl is installed on this machine already: this check installs and removes it, so remove it first (dpkg -r zorvbsl)"
  exit 1
fi
groups_before=$(getent group dialout || true)
dpkg -i "$deb"
check "dpkg -i installed it" bash -c 'dpkg-query -W -f="\${Status}" zorvbsl | grep -q "install ok installed"'
check "installing added nobody to dialout" test "$(getent group dialout || true)" = "$groups_before"
files=$(dpkg -L zorvbsl)
check "/usr/bin/zorvbsl-cli is the package's" test "$(command -v zorvbsl-cli)" = /usr/bin/zorvbsl-cli
start_sensor "$work/deb-port"
status=0
/usr/bin/zorvbsl-cli --yes --plain --data-folder "$work/deb-data" "$work/deb-port" >"$work/deb-update.txt" 2>&1 || status=$?
stop_last_sim
check "the installed zorvbsl-cli updated the simulated sensor" sensor_updated "$work/deb-port.json" "$status"
[ "$status" = 0 ] || cat "$work/deb-update.txt"
# The page as a reader gets it, held to the program's own help.
MANWIDTH=100 MAN_KEEP_FORMATTING=0 man zorvbsl-cli 2>/dev/null | col -b >"$work/man.txt" || true
/usr/bin/zorvbsl-cli --help >"$work/help.txt" 2>&1 || true
check "man zorvbsl-cli shows the page" grep -q 'zorvbsl-cli - replace the firmware' "$work/man.txt"
check "the page names every option of --help and every exit status" python3 - "$work/help.txt" "$work/man.txt" <<'PY'
import re, sys
help_text, page = open(sys.argv[1]).read(), open(sys.argv[2]).read()
options = set(re.findall(r"(?<![\w-])(--?[a-z][a-z-]*[a-z])", help_text.split("Options:")[1].split("\n\n")[0]))
missing = sorted(o for o in options if not re.search(r"(?<![\w-])" + re.escape(o) + r"(?![\w-])", page))
statuses = page.split("EXIT STATUS")[1].split("SERIAL PORTS")[0] if "EXIT STATUS" in page else ""
# Each status is a paragraph of its own, headed by its number.
missing += ["exit status %d" % n for n in range(5) if not re.search(r"^\s+%d(\s|$)" % n, statuses, re.M)]
print("missing: " + ", ".join(missing) if missing else "%d options, exit statuses 0-4" % len(options))
sys.exit(1 if missing else 0)
PY
check "the page names the dialout group" grep -q 'usermod -aG dialout' "$work/man.txt"
dpkg -r zorvbsl >/dev/null
check "dpkg -r removed the programs" bash -c '! test -e /usr/bin/zorvbsl && ! test -e /usr/bin/zorvbsl-cli'
dpkg --purge zorvbsl >/dev/null
check "dpkg --purge leaves it unknown to dpkg" bash -c '! dpkg-query -W -f="\${Status}" zorvbsl 2>/dev/null | grep -q installed'
check "no file of the package is left" bash -c 'for f in $0; do [ -d "$f" ] || ! [ -e "$f" ] || { echo "left: $f"; exit 1; }; done' "$files"
end_stage_checks

# --- signing ---------------------------------------------------------------
stage "signing with a throwaway certificate"
signing=$work/signing
mkdir -p "$signing"
openssl req -x509 -newkey rsa:3072 -nodes -days 2 -subj "/CN=ZorvBSL test signer/O=Zorvane Devices, Inc" \
  -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=digitalSignature" \
  -keyout "$signing/key.pem" -out "$signing/cert.pem" 2>/dev/null
password=test-only-$RANDOM
openssl pkcs12 -export -inkey "$signing/key.pem" -in "$signing/cert.pem" -passout "pass:$password" \
  -out "$signing/signer.p12"
mkdir -p "$signing/files"
(cd "$signing/files" && python3 -m zipfile -e "$zip" .)
cp "$msi" "$signing/files/"
signed_files=("$signing/files/zorvbsl.exe" "$signing/files/zorvbsl-cli.exe" "$signing/files/$(basename "$msi")")
unsigned_says=$(env -u ZORV_SIGN_PKCS12 "$root/scripts/pack.sh" sign "${signed_files[@]}" 2>&1)
check "without a certificate the files stay unsigned and it says so" \
  bash -c 'grep -q "left unsigned" <<<"$0" && ! osslsigncode verify -in "$1"' "$unsigned_says" "${signed_files[0]}"
check "a wrong password stops the signing with osslsigncode's reason" bash -c \
  '! ZORV_SIGN_PKCS12=$0 ZORV_SIGN_PASSWORD=wrong "$1" sign "$2"' "$signing/signer.p12" "$root/scripts/pack.sh" \
  "${signed_files[0]}"
ZORV_SIGN_PKCS12=$signing/signer.p12 ZORV_SIGN_PASSWORD=$password "$root/scripts/pack.sh" sign "${signed_files[@]}"
# verify_signature FILE: osslsigncode's verdict on FILE against the test
# certificate
verify_signature() { osslsigncode verify -CAfile "$signing/cert.pem" -in "$1"; }
# change_byte FILE: one byte of what the signature covers, changed: the
# middle of a program's code, a byte inside the MSI's cabinet
change_byte() {
  python3 - "$1" <<'PY'
import sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
at = data.find(b"MSCF") + 4096 if path.endswith(".msi") else len(data) // 2
data[at] ^= 0x01
open(path, "wb").write(data)
PY
}
for file in "${signed_files[@]}"; do
  name=$(basename "$file")
  check "$name: the signature verifies" verify_signature "$file"
  cp "$file" "$file.changed"
  change_byte "$file.changed"
  check "$name: one changed byte breaks the signature" bash -c '! osslsigncode verify -CAfile "$0" -in "$1"' \
    "$signing/cert.pem" "$file.changed"
done
end_stage_checks

# --- Windows, in a fresh wine prefix --------------------------------------
stage "a fresh wine prefix"
# As a person's machine has it: nothing of the test prefix's fonts, ports or
# settings.
fresh=$(mktemp -d /tmp/zorvbsl-fresh.XXXXXX)
export WINEPREFIX=$fresh WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
wineserver -k 2>/dev/null || true
# reg_value KEY NAME: a value as "wine reg query" shows it
reg_value() {
  wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
    awk -v name="$2" '$1 == name { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'
}
settings_key='HKCU\Software\Zorvane Devices, Inc\ZorvBSL'

stage "the zip's programs"
mkdir -p "$fresh/drive_c/ZorvBSL"
(cd "$fresh/drive_c/ZorvBSL" && python3 -m zipfile -e "$zip" .)
unpacked=$(cd "$fresh/drive_c/ZorvBSL" && ls | sort | tr '\n' ' ')
check "the zip holds README.txt zorvbsl-cli.exe zorvbsl.exe" test "$unpacked" = "README.txt zorvbsl-cli.exe zorvbsl.exe "
# The whole text first: a reader that stops at the first line would end the
# pipe under the writer, and pipefail would count that as a failure.
usage=$(wine 'C:\ZorvBSL\zorvbsl-cli.exe' --help | tr -d '\r')
check "zorvbsl-cli.exe --help starts with its usage" test "${usage%%$'\n'*}" = "Usage: zorvbsl-cli [options] [PORT...]"
# A simulated comm device behind COM5, given to the window with --add-port:
# the port it keeps at its close. zorvbsl.exe started, found by its title
# with its ports listed and painted, ended through File > Exit with status 0
# (bench/win32_startup).
start_sim "$work/zip-port" --device vcd
ln -sfn "$work/zip-port" "$fresh/dosdevices/com5"
# The server that ran --help above may still be up, with a desktop started
# without a display, which refuses the window: it ends first, and starts
# again on the virtual display.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
status=0
xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" bash -c '
  wineserver -p >/dev/null 2>&1
  wineboot >/dev/null 2>&1
  status=0
  wine "$0" 1 "C:\\ZorvBSL\\zorvbsl.exe" -- --add-port COM5 || status=$?
  wineserver -k 2>/dev/null || true
  exit $status' "$startup" >"$work/zip-window.txt" 2>&1 || status=$?
stop_last_sim
check "zorvbsl.exe started from the zip and ended through File > Exit" test "$status" = 0
[ "$status" = 0 ] || cat "$work/zip-window.txt"
for expected in "CommPort=COM5" "FindAllComms=0x0" "VerboseLog=0x1"; do
  check "the window stored ${expected%%=*} = ${expected#*=}" \
    test "$(reg_value "$settings_key" "${expected%%=*}")" = "${expected#*=}"
done
end_stage_checks

program_files="$fresh/drive_c/Program Files/Zorvane/ZorvBSL"
# The all-users Start menu; wine's msiexec puts a per-machine package's
# shortcuts into the installing user's, so either counts here.
shortcut_name="Start Menu/Programs/ZorvBSL Firmware Updater.lnk"
shortcut() {
  ls -d "$fresh/drive_c/ProgramData/Microsoft/Windows/$shortcut_name" \
    "$fresh"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/"$shortcut_name" 2>/dev/null | head -n 1
}
# installed_product: the "Apps & features" entries of ZorvBSL, one a line:
# key, version, publisher, help link
installed_product() {
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' |
    python3 -c '
import sys
entries, key = {}, None
for line in sys.stdin:
    if line.startswith("HKEY_"):
        key = line.strip(); entries[key] = {}
    elif key and line.startswith("    "):
        parts = line.split(None, 2)
        if len(parts) == 3:
            entries[key][parts[0]] = parts[2].strip()
for key, v in entries.items():
    if v.get("DisplayName") == "ZorvBSL":
        print("\t".join([key, v.get("DisplayVersion", ""), v.get("Publisher", ""), v.get("HelpLink", "")]))'
}
# msi_run LOG ARGS...: msiexec with a full log; its exit status
msi_run() {
  local log=$1; shift
  wine msiexec "$@" /qn /l*v "$(printf 'Z:%s' "${log//\//\\}")" >/dev/null 2>&1
}
win_path() { printf 'Z:%s' "${1//\//\\}"; }

if [ "$full" = 1 ]; then
  stage "the MSI: an older version first"
  # The same source as an older version, with programs of their own bytes
  # (a marker after their end, which Windows ignores), so the upgrade shows
  # whether it replaced them.
  mkdir -p "$work/older"
  (cd "$work/older" && python3 -m zipfile -e "$zip" . && for f in zorvbsl.exe zorvbsl-cli.exe; do
     printf 'older build' >>"$f"; done)
  older=$(ZORV_PACK_VERSION=0.9.0 "$root/scripts/pack.sh" msi "$work/older" "$work/older-msi" | tail -n 1)
  status=0
  msi_run "$work/msi-older.log" /i "$(win_path "$older")" || status=$?
  check "msiexec /i of version 0.9.0 ended with 0" test "$status" = 0
  check "version 0.9.0's programs are installed" cmp "$work/older/zorvbsl-cli.exe" "$program_files/zorvbsl-cli.exe"
  end_stage_checks
fi

stage "the MSI: installed per machine"
status=0
msi_run "$work/msi-install.log" /i "$(win_path "$msi")" || status=$?
check "msiexec /i $(basename "$msi") /qn ended with 0" test "$status" = 0
check "installed for every user of the machine (ALLUSERS=1)" grep -a -q "Property(S): ALLUSERS = 1" \
  "$work/msi-install.log"
mkdir -p "$work/from-zip"
(cd "$work/from-zip" && python3 -m zipfile -e "$zip" .)
for f in zorvbsl.exe zorvbsl-cli.exe; do
  check "Program Files\\Zorvane\\ZorvBSL\\$f is the release's" cmp "$work/from-zip/$f" "$program_files/$f"
done
check "nothing else in Program Files\\Zorvane\\ZorvBSL" test "$(ls "$program_files" | tr '\n' ' ')" = "zorvbsl-cli.exe zorvbsl.exe "
check "the Start-menu shortcut leads to zorvbsl.exe" python3 -c '
import sys
data = open(sys.argv[1], "rb").read()
sys.exit(0 if b"zorvbsl.exe" in data or "zorvbsl.exe".encode("utf-16-le") in data else 1)' "$(shortcut)"
products=$(installed_product)
check "one \"Apps & features\" entry: version $version, publisher, help link" python3 -c '
import sys
rows = [r.split("\t") for r in sys.argv[1].splitlines()]
print(rows)
sys.exit(0 if len(rows) == 1 and rows[0][1:] == [sys.argv[2], "Zorvane Devices, Inc", "https://www.zorvane.com"] else 1)' \
  "$products" "$version"
# The entry's icon: the installer keeps the product's icon and names it.
icon=$(wine reg query 'HKLM\Software\Classes\Installer\Products' /s 2>/dev/null | tr -d '\r' |
  awk '$1 == "ProductIcon" { $1 = ""; $2 = ""; sub(/^ +/, ""); print }' | head -n 1)
python3 "$root/src/window/win32/make-icon.py" "$work/icon.ico"
icon_file="$fresh/drive_c/$(tr '\\' / <<<"${icon#C:\\}")"
check "the entry's icon is the program's ($icon)" cmp "$work/icon.ico" "$icon_file"
if [ "$full" = 1 ]; then
  check "the upgrade from 0.9.0 left no trace of it" bash -c '! grep -q "older build" "$0/zorvbsl.exe"' "$program_files"
  status=0
  msi_run "$work/msi-downgrade.log" /i "$(win_path "$older")" || status=$?
  # 1603, ERROR_INSTALL_FAILURE, of which a Linux exit status keeps 1603 % 256.
  check "installing 0.9.0 over $version is refused (1603)" test "$status" = $((1603 % 256))
  check "refused by the downgrade rule, which found $version" grep -a -q "WIX_DOWNGRADE_DETECTED = {" \
    "$work/msi-downgrade.log"
  check "refused at the launch conditions, before anything changed" grep -a -q \
    "Action ended .*: LaunchConditions. Return value 0" "$work/msi-downgrade.log"
  # wine's msiexec logs no condition's text with /qn; Windows shows this one.
  check "the refusal's message says what to do" bash -c 'msiinfo export "$0" LaunchCondition |
    grep -q "NOT WIX_DOWNGRADE_DETECTED.A newer version of ZorvBSL is already installed. To go back"' "$older"
  check "after the refusal $version is still installed" cmp "$work/from-zip/zorvbsl-cli.exe" "$program_files/zorvbsl-cli.exe"
fi
# The installed zorvbsl-cli.exe, with the data folder it chooses itself.
start_sensor "$work/msi-port"
ln -sfn "$work/msi-port" "$fresh/dosdevices/com6"
status=0
wine 'C:\Program Files\Zorvane\ZorvBSL\zorvbsl-cli.exe' --port COM6 --yes --plain >"$work/msi-update.txt" 2>&1 ||
  status=$?
stop_last_sim
check "the installed zorvbsl-cli.exe updated the simulated sensor on COM6" sensor_updated "$work/msi-port.json" "$status"
[ "$status" = 0 ] || cat "$work/msi-update.txt"
data=$(ls -d "$fresh"/drive_c/users/*/AppData/Roaming/Zorvane/ZorvBSL 2>/dev/null | head -n 1)
check "a snapshot in the data folder" bash -c 'compgen -G "$0/Z9 Zazad Eravo.sensors/restored/*.txt"' "$data"
end_stage_checks

stage "the MSI: removed"
find "$data" -type f | sort >"$work/data-before.txt"
status=0
msi_run "$work/msi-remove.log" /x "$(win_path "$msi")" || status=$?
check "msiexec /x /qn ended with 0" test "$status" = 0
check "the programs are gone" bash -c '! test -e "$0/zorvbsl.exe" && ! test -e "$0/zorvbsl-cli.exe"' "$program_files"
check "the shortcut is gone" test -z "$(shortcut)"
check "the \"Apps & features\" entry is gone" test -z "$(installed_product)"
check "the data folder is kept whole, snapshot and log included" \
  bash -c 'find "$0" -type f | sort | cmp -s - "$1"' "$data" "$work/data-before.txt"
check "the window's settings are kept" test "$(reg_value "$settings_key" CommPort)" = COM5
wineserver -k 2>/dev/null || true
end_stage_checks
stage ""

echo "time of each stage:"
printf '%s\n' "${times[@]}"
echo "== the packages passed ($((SECONDS - started)) s) =="
