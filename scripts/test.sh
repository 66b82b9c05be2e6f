#!/usr/bin/env bash
# Installs what the project needs (Debian 12, as root), checks that no layer
# uses a later one (scripts/check-layers.py), builds it twice - once
# plainly and once with AddressSanitizer and UndefinedBehaviorSanitizer - runs
# every test in both builds, then builds the fuzz targets with clang and runs
# each one for a short while. Last, the Windows build: cross-built with
# MinGW-w64, its tests and one simulated update run under wine
# (scripts/windows-check.sh; ZORV_WINDOWS=0 leaves it out).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

"$root/scripts/install-deps.sh"

echo "== layers =="
python3 "$root/scripts/check-layers.py"

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug "$@"
  cmake --build "$dir" -j "$jobs"
  # pseudo-terminal tests wait on real time limits; several run side by side
  ctest --test-dir "$dir" --output-on-failure -j "$((jobs * 3))" --timeout 600
}

echo "== plain build =="
run_suite "$root/build/ci-plain"
echo "== sanitizer build =="
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite "$root/build/ci-asan" -DZORV_SANITIZE=ON

if [ -f "$root/fuzz/CMakeLists.txt" ]; then
  echo "== fuzz targets =="
  CC=clang CXX=clang++ cmake -S "$root" -B "$root/build/ci-fuzz" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug -DZORV_FUZZ=ON -DZORV_TESTS=OFF -DZORV_WITH_QT=OFF
  cmake --build "$root/build/ci-fuzz" -j "$jobs"
  "$root/scripts/run-fuzzers.sh" "$root/build/ci-fuzz" "${ZORV_FUZZ_SECONDS:-20}"
fi
if [ "${ZORV_WINDOWS:-1}" != "0" ]; then
  echo "== Windows build under wine =="
  ZORVSIM="$root/build/ci-plain/sim/zorvsim" "$root/scripts/windows-check.sh"
fi
echo "== all tests passed =="
