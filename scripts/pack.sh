#!/usr/bin/env bash
# Packs the release files from programs built already. The one place the zip,
# the MSI and the Debian package are made: scripts/release.sh,
# scripts/windows-check.sh and scripts/package-check.sh all come here.
#
#   scripts/pack.sh zip  WINDOWS_PROGRAMS OUT_DIR   # zorvbsl-VERSION-windows-x64.zip
#   scripts/pack.sh msi  WINDOWS_PROGRAMS OUT_DIR   # zorvbsl-VERSION-windows-x64.msi
#   scripts/pack.sh deb  LINUX_PROGRAMS   OUT_DIR   # zorvbsl_VERSION_ARCH.deb
#   scripts/pack.sh sign FILE...                    # Authenticode, see below
#
# PROGRAMS is a build folder (the programs where the build puts them) or a
# folder holding them side by side. Each command prints the path of the file
# it made, last.
#
# The version is the project's (CMakeLists.txt); ZORV_PACK_VERSION gives
# another (the upgrade test's older installer). Every time stamp inside the
# files is SOURCE_DATE_EPOCH, by default the commit's time, so two runs of one
# commit give the same bytes.
#
# Signing: ZORV_SIGN_PKCS12 (a .p12/.pfx file holding the code-signing
# certificate and its key) and ZORV_SIGN_PASSWORD (its password) sign each
# FILE in place; ZORV_SIGN_TIMESTAMP_URL (an RFC 3161 time-stamp server)
# stamps the signatures so they stay valid after the certificate expires.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

version=${ZORV_PACK_VERSION:-$(sed -n 's/^project(ZorvBSL VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")}
[ -n "$version" ] || { echo "pack.sh: no project version in $root/CMakeLists.txt" >&2; exit 1; }
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null || true)
  if [ -z "$SOURCE_DATE_EPOCH" ]; then
    # A tree without its history (an unpacked archive) packs for trying out;
    # scripts/release.sh always sets the commit's time.
    SOURCE_DATE_EPOCH=$(date +%s)
    echo "pack.sh: no commit to take the time from: the files carry the time now" >&2
  fi
fi
export SOURCE_DATE_EPOCH
umask 022

# program DIR NAME: the path of program NAME in a build folder or a plain one.
program() {
  local dir=$1 name=$2 candidate
  for candidate in "$dir/$name" "$dir/src/cli/$name" "$dir/src/window/win32/$name" "$dir/src/window/qt/$name"; do
    [ -f "$candidate" ] && { printf '%s\n' "$candidate"; return 0; }
  done
  echo "pack.sh: no $name in $dir (build it first: cmake --build $dir --target ${name%.exe})" >&2
  return 1
}

usage() { sed -n '2,24p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

scratch=$(mktemp -d /tmp/zorvbsl-pack.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# The icon both systems show, drawn by the build's own script.
icon_script="$root/src/window/win32/make-icon.py"

pack_zip() {
  local bin=$1 out=$2
  local zip="$out/zorvbsl-$version-windows-x64.zip"
  mkdir -p "$out"
  # Python's zipfile, not zip(1): the entries' order, times and modes are
  # chosen here, and nothing of the packing user or machine goes in.
  python3 - "$zip" "$SOURCE_DATE_EPOCH" \
    "zorvbsl.exe=$(program "$bin" zorvbsl.exe)" \
    "zorvbsl-cli.exe=$(program "$bin" zorvbsl-cli.exe)" \
    "README.txt=$root/docs/windows-cli.txt" <<'PY'
import sys, time, zipfile
path, epoch, entries = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
# A zip holds local time with even seconds and no earlier than 1980.
stamp = time.gmtime(max(epoch, 315532800))[:6]
with zipfile.ZipFile(path, "w") as z:
    for name, source in sorted(e.split("=", 1) for e in entries):
        info = zipfile.ZipInfo(name, stamp)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.create_system = 0  # made on Windows: no Unix owner or mode
        info.external_attr = 0x20  # archive bit, as Windows' own zips have it
        with open(source, "rb") as f:
            z.writestr(info, f.read(), compresslevel=9)
PY
  printf '%s\n' "$zip"
}

pack_msi() {
  local bin=$1 out=$2
  local msi="$out/zorvbsl-$version-windows-x64.msi"
  mkdir -p "$out" "$scratch/msi"
  cp "$(program "$bin" zorvbsl.exe)" "$(program "$bin" zorvbsl-cli.exe)" "$scratch/msi/"
  python3 "$icon_script" "$scratch/msi/zorvbsl.ico"
  # The cabinet inside keeps each file's time.
  touch -d "@$SOURCE_DATE_EPOCH" "$scratch/msi/"*
  # The product code is the version's own; the package code follows every
  # byte the package holds. Both are derived, not drawn at random, so one
  # commit always gives one MSI.
  local codes
  codes=$(python3 - "$version" "$root/packaging/windows/zorvbsl.wxs" "$scratch/msi/zorvbsl.exe" \
    "$scratch/msi/zorvbsl-cli.exe" "$scratch/msi/zorvbsl.ico" <<'PY'
import hashlib, sys, uuid
version, files = sys.argv[1], sys.argv[2:]
space = uuid.UUID("6C1B3E52-5A0D-4F4B-9D0E-2B7A4C0F9E31")  # the upgrade code
h = hashlib.sha256(version.encode())
for f in files:
    h.update(open(f, "rb").read())
print(str(uuid.uuid5(space, "product " + version)).upper(), str(uuid.uuid5(space, h.hexdigest())).upper())
PY
)
  rm -f "$msi"
  # wixl finds the files by names relative to where it runs.
  (cd "$scratch/msi" && wixl -a x64 -o "$msi" \
    -D "Version=$version" -D "ProductCode=${codes% *}" -D "PackageCode=${codes#* }" \
    -D "BinDir=." -D "IconFile=zorvbsl.ico" "$root/packaging/windows/zorvbsl.wxs")
  # wixl draws the package code at random and stamps the summary with the
  # clock, whatever the source says: both are set here, in place (the same
  # sizes, so nothing else in the file moves). Debian's python3 holds
  # olefile (python3-olefile).
  /usr/bin/python3 - "$msi" "${codes#* }" "$SOURCE_DATE_EPOCH" <<'PY'
import struct, sys
import olefile
path, code, epoch = sys.argv[1], "{%s}" % sys.argv[2], int(sys.argv[3])
REVISION, CREATED, SAVED = 9, 12, 13
VT_LPSTR, VT_FILETIME = 30, 64
filetime = struct.pack("<Q", (epoch + 11644473600) * 10_000_000)
ole = olefile.OleFileIO(path, write_mode=True)
name = "\x05SummaryInformation"
data = bytearray(ole.openstream(name).read())
section = struct.unpack_from("<I", data, 44)[0]
count = struct.unpack_from("<I", data, section + 4)[0]
done = set()
for i in range(count):
    pid, offset = struct.unpack_from("<II", data, section + 8 + 8 * i)
    at = section + offset
    kind = struct.unpack_from("<I", data, at)[0]
    if pid == REVISION and kind == VT_LPSTR:
        size = struct.unpack_from("<I", data, at + 4)[0]
        value = code.encode("ascii") + b"\0"
        if size != len(value):
            sys.exit("pack.sh: the MSI's revision number has %d bytes, not %d" % (size, len(value)))
        data[at + 8:at + 8 + size] = value
        done.add(pid)
    elif pid in (CREATED, SAVED) and kind == VT_FILETIME:
        data[at + 4:at + 12] = filetime
        done.add(pid)
if done != {REVISION, CREATED, SAVED}:
    sys.exit("pack.sh: the MSI's summary lacks %s" % sorted({REVISION, CREATED, SAVED} - done))
ole.write_stream(name, bytes(data))
ole.close()
PY
  printf '%s\n' "$msi"
}

# installed_size DIR: kibibytes as dpkg counts them (each file rounded up,
# each folder one), not du's blocks, which differ from one file system to
# another.
installed_size() {
  find "$1" \( -type f -printf '%s\n' \) -o \( ! -type f -printf '1024\n' \) |
    awk '{ kib += int(($1 + 1023) / 1024) } END { print kib }'
}

pack_deb() {
  local bin=$1 out=$2
  local pkg=$scratch/deb arch date
  arch=$(dpkg --print-architecture)
  date=$(date -u -R -d "@$SOURCE_DATE_EPOCH")
  local deb="$out/zorvbsl_${version}_$arch.deb"
  mkdir -p "$out"
  install -d "$pkg/DEBIAN" "$pkg/usr/bin" "$pkg/usr/share/applications" "$pkg/usr/share/metainfo" \
    "$pkg/usr/share/man/man1" "$pkg/usr/share/doc/zorvbsl"
  local name
  for name in zorvbsl zorvbsl-cli; do
    install -m 0755 "$(program "$bin" "$name")" "$pkg/usr/bin/$name"
    # As Debian's own packages strip: no symbols, no compiler notes.
    strip --remove-section=.comment --remove-section=.note --strip-unneeded "$pkg/usr/bin/$name"
  done
  install -m 0644 "$root/packaging/linux/com.zorvane.ZorvBSL.desktop" "$pkg/usr/share/applications/"
  sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$(date -u -d "@$SOURCE_DATE_EPOCH" +%F)/" \
    "$root/packaging/linux/com.zorvane.ZorvBSL.metainfo.xml.in" >"$pkg/usr/share/metainfo/com.zorvane.ZorvBSL.metainfo.xml"
  local size
  for size in 16 24 32 48 64 128 256; do
    install -d "$pkg/usr/share/icons/hicolor/${size}x$size/apps"
    python3 "$icon_script" --png "$size" "$pkg/usr/share/icons/hicolor/${size}x$size/apps/com.zorvane.ZorvBSL.png"
  done
  for name in zorvbsl-cli zorvbsl; do
    gzip -9n <"$root/packaging/linux/$name.1" >"$pkg/usr/share/man/man1/$name.1.gz"
  done
  install -m 0644 "$root/packaging/debian/copyright" "$root/packaging/debian/README.Debian" "$pkg/usr/share/doc/zorvbsl/"
  sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$date/" "$root/packaging/debian/changelog.in" |
    gzip -9n >"$pkg/usr/share/doc/zorvbsl/changelog.gz"

  # The libraries the programs link (Qt among them) become dependencies on
  # the packages that hold them, as dpkg-shlibdeps finds them here.
  mkdir -p "$scratch/shlibs/debian"
  printf 'Source: zorvbsl\n\nPackage: zorvbsl\nArchitecture: any\n' >"$scratch/shlibs/debian/control"
  local depends
  depends=$(cd "$scratch/shlibs" && dpkg-shlibdeps -O "$pkg/usr/bin/zorvbsl" "$pkg/usr/bin/zorvbsl-cli" |
    sed -n 's/^shlibs:Depends=//p')
  [ -n "$depends" ] || { echo "pack.sh: dpkg-shlibdeps found no libraries for the programs" >&2; exit 1; }
  sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@DEPENDS@/$depends/" \
    -e "s/@SIZE@/$(installed_size "$pkg/usr")/" \
    "$root/packaging/debian/control.in" >"$pkg/DEBIAN/control"
  (cd "$pkg" && find usr -type f | LC_ALL=C sort | xargs md5sum >DEBIAN/md5sums)
  find "$pkg" -type d -exec chmod 0755 {} +
  find "$pkg" -type f ! -path '*/usr/bin/*' -exec chmod 0644 {} +
  find "$pkg" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  rm -f "$deb"
  # Owned by root, the names sorted, every time stamp SOURCE_DATE_EPOCH.
  dpkg-deb --root-owner-group -Zxz --build "$pkg" "$deb" >/dev/null
  printf '%s\n' "$deb"
}

sign() {
  local file
  if [ -z "${ZORV_SIGN_PKCS12:-}" ]; then
    echo "pack.sh: no certificate (ZORV_SIGN_PKCS12): left unsigned: $*" >&2
    return 0
  fi
  [ -f "$ZORV_SIGN_PKCS12" ] || { echo "pack.sh: ZORV_SIGN_PKCS12: no file $ZORV_SIGN_PKCS12" >&2; exit 1; }
  # The password goes through a file only this user reads, not the command
  # line, where any user's ps would show it.
  local pass="$scratch/pass"
  (umask 077 && printf '%s' "${ZORV_SIGN_PASSWORD:-}" >"$pass")
  local stamp=()
  [ -n "${ZORV_SIGN_TIMESTAMP_URL:-}" ] && stamp=(-ts "$ZORV_SIGN_TIMESTAMP_URL")
  for file in "$@"; do
    if ! osslsigncode sign -pkcs12 "$ZORV_SIGN_PKCS12" -readpass "$pass" -h sha256 \
        -n "ZorvBSL Firmware Updater" -i "https://www.zorvane.com" "${stamp[@]}" \
        -in "$file" -out "$file.signed" >"$scratch/sign.txt" 2>&1; then
      cat "$scratch/sign.txt" >&2
      rm -f "$file.signed"
      echo "pack.sh: signing $file failed (osslsigncode's reason above): check the certificate, its password" \
        "and the time-stamp server" >&2
      exit 1
    fi
    mv "$file.signed" "$file"
    echo "signed $file${stamp:+ (time-stamped by $ZORV_SIGN_TIMESTAMP_URL)}" >&2
  done
}

[ $# -ge 1 ] || usage
command=$1; shift
case "$command" in
  zip|msi|deb) [ $# = 2 ] || usage; mkdir -p "$2"; "pack_$command" "$1" "$(cd "$2" && pwd)" ;;
  sign) sign "$@" ;;
  *) usage ;;
esac
