#!/usr/bin/env bash
# Builds the programs a release ships, configured as the release builds them:
#
#   scripts/build-release.sh windows DIR [TARGET...]   # zorvbsl.exe, zorvbsl-cli.exe (MinGW-w64)
#   scripts/build-release.sh linux   DIR [TARGET...]   # zorvbsl, zorvbsl-cli
#
# More targets (win32_startup, zorvsim) are built beside them for the
# package checks; they are never packed.
#
# No build folder or time reaches the programs: source and build paths are
# mapped away (-ffile-prefix-map), the Windows linker writes no time stamp
# (the toolchain file), and __DATE__ and __TIME__ follow SOURCE_DATE_EPOCH.
# The Linux programs get Debian's hardening flags (dpkg-buildflags), as a
# Debian package's programs have them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || { sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
system=$1 dir=$2; shift 2
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  # Compiler calls from another checkout of the same commit hit the cache.
  export CCACHE_BASEDIR=$root
fi

case "$system" in
  windows)
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DZORV_WITH_QT=OFF \
      -DZORV_TESTS=OFF -DZORV_BENCH=ON -DZORV_MAP_PATHS=ON "${launcher[@]}" -DCMAKE_C_FLAGS= -DCMAKE_CXX_FLAGS= >/dev/null
    targets=(zorvbsl zorvbsl-cli)
    ;;
  linux)
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    # dpkg-buildflags' own path map names the folder it runs in; the build's
    # maps (ZORV_MAP_PATHS) replace it, and no debug information is kept.
    cflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS | sed -e "s/-ffile-prefix-map=[^ ]*//g" -e "s/^-g //")"
    ldflags=$(dpkg-buildflags --get LDFLAGS)
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORV_TESTS=OFF -DZORV_MAP_PATHS=ON "${launcher[@]}" \
      -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
    targets=(zorvbsl zorvbsl-cli)
    ;;
  *) echo "build-release.sh: no system '$system' (windows or linux)" >&2; exit 2 ;;
esac
${ZORV_BUILD_NICE:-nice -n 10} cmake --build "$dir" -j "$(nproc)" --target "${targets[@]}" "$@"
