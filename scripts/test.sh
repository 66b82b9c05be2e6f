#!/usr/bin/env bash
# Installs what the project needs (Debian 12, as root), checks that no layer
# uses a later one (scripts/check-layers.py), builds it twice - once
# plainly with g++ and once with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer - and runs every test in both builds. Last, each
# fuzz target (built in the clang build) runs for a short while, and a third,
# short clang build of the window logic's tests under ThreadSanitizer
# compiles, beside the Windows build's tests and simulated updates under wine;
# the Windows build itself (cross-built with MinGW-w64) compiles earlier,
# beside the sanitizer build's tests (scripts/windows-check.sh; ZORV_WINDOWS=0
# leaves it out). The release packages are made and checked beside the
# sanitizer build's tests, once the Windows build is there.
#
# The two builds use the two compilers on purpose: each warns about things the
# other lets pass, and clang compiles the sanitized tests in about half g++'s
# time. The fuzz targets need clang, and are built in the sanitizer build
# rather than in a third one of their own.
#
# Most tests wait on a simulated line far more than they compute, so the
# stages overlap: a build's suite runs while the next build compiles. The
# tests labelled "timing" measure gaps between bytes and would read a busy
# machine's stalls as silence; they run once the builds are done, with
# nothing beside them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
start=$SECONDS

"$root/scripts/install-deps.sh"

echo "== layers =="
python3 "$root/scripts/check-layers.py"

# The compilers' results are kept between runs (ccache, in its usual folder
# outside the checkout): a second run, in this checkout or in a fresh clone
# elsewhere, compiles only what changed. Paths under the checkout are hashed
# relative to it, so clones in other folders share the results; the tests
# learn the checkout's folder at run time, not from their objects.
# ZORV_CCACHE=0 compiles everything afresh.
if [ "${ZORV_CCACHE:-1}" != "0" ] && command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  # the precompiled GoogleTest header is made in each build: its users are
  # cached on what it was made from, not on its time stamps
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
fi
# ccache's counters, summed: "compiled taken" (the cache's statistics are the
# person's own and are left as they are; this run's are the difference)
cache_counts() {
  ccache --print-stats | awk -F'\t' '$1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hit += $2 }
    $1 == "cache_miss" { miss = $2 } END { print miss + 0, hit + 0 }'
}
[ -n "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && read -r misses_before hits_before < <(cache_counts)

jobs=$(nproc)
# Waiting tests run many at a time; the slow ones are started first (COST).
test_jobs=$((jobs * 8))
logs=$(mktemp -d /tmp/zorvbsl-test.XXXXXX)
# Line tables are enough for the sanitizers' reports and keep objects small;
# lld links the many test programs faster than the default linker.
build_options=(-G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1
               -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld)

configure_and_build() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" "${build_options[@]}" "$@"
  $build_nice cmake --build "$dir" -j "$jobs"
}
# A build beside running tests yields the processors to them: a test that
# waits on a pseudo-terminal must be woken at once when its bytes arrive.
build_nice=""
run_tests() {
  local dir=$1; shift
  ctest --test-dir "$dir" --output-on-failure -j "$test_jobs" --timeout 600 "$@"
}
# background NAME COMMAND...: runs COMMAND with its output in a log of its own
declare -A pids
background() {
  local name=$1; shift
  ("$@" >"$logs/$name.log" 2>&1) &
  pids[$name]=$!
}
# finish NAME [TEST_DIR]: waits for a background stage, shows its output and
# fails with it. A test suite that ran beside a build gets one more chance for
# the cases that failed there: they run again with nothing beside them, and
# only a case that fails alone too fails the command (its output says which).
finish() {
  local name=$1 dir=${2:-} status=0
  wait "${pids[$name]}" || status=$?
  echo "== $name (ran beside the stage before) =="
  cat "$logs/$name.log"
  if [ "$status" -ne 0 ] && [ -n "$dir" ]; then
    echo "== $name: the cases that failed beside the build, again with nothing beside them =="
    status=0
    ctest --test-dir "$dir" --rerun-failed --output-on-failure -j "$jobs" --timeout 600 || status=$?
  fi
  if [ "$status" -ne 0 ]; then
    echo "== $name FAILED (status $status) =="
    exit "$status"
  fi
}
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1

echo "== plain build =="
# No debug information in the plain build: nothing reads it, and it is time.
# The sanitized builds keep line tables for their reports.
configure_and_build "$root/build/ci-plain" -DCMAKE_CXX_FLAGS_DEBUG=-g0

echo "== sanitizer build, beside the plain build's tests =="
background "plain tests" run_tests "$root/build/ci-plain" -LE timing
build_nice="nice -n 19"
fuzz=0
[ -f "$root/fuzz/CMakeLists.txt" ] && fuzz=1
# clang's precompiled header names the folder it was made in: with the
# compiler cache, its users could not be taken from a clone elsewhere.
pch=ON
[ -n "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && pch=OFF
CC=clang CXX=clang++ configure_and_build "$root/build/ci-asan" -DZORV_SANITIZE=ON -DZORV_FUZZ=$([ $fuzz = 1 ] && echo ON || echo OFF) \
  -DZORV_TEST_PCH=$pch
finish "plain tests" "$root/build/ci-plain"

echo "== the Windows build, beside the sanitizer build's tests =="
background "sanitizer tests" run_tests "$root/build/ci-asan" -LE timing
windows=0
if [ "${ZORV_WINDOWS:-1}" != "0" ]; then
  windows=1
  ZORV_WINDOWS_STAGE=build ZORVSIM="$root/build/ci-plain/sim/zorvsim" $build_nice "$root/scripts/windows-check.sh"
fi
# The release packages, each made once and checked as it is installed: the
# .deb with dpkg, the zip and the MSI in a fresh wine prefix of their own, the
# signatures with a throwaway certificate (scripts/package-check.sh; the
# MSI's upgrade and the second build for reproducibility run in
# scripts/release.sh --check; ZORV_PACKAGES=0 leaves this out). They wait on
# installers more than they compute, so they run here too, at the lowest
# priority, rather than after everything else.
if [ "$windows" = 1 ] && [ "${ZORV_PACKAGES:-1}" != "0" ]; then
  echo "== release packages, beside the sanitizer build's tests =="
  # The plain build's programs are packed: the packing, not the optimiser,
  # is what this checks, and a third build would cost minutes.
  ZORVSIM="$root/build/ci-plain/sim/zorvsim" ZORV_LINUX_BUILD="$root/build/ci-plain" \
    nice -n 19 "$root/scripts/package-check.sh"
fi
finish "sanitizer tests" "$root/build/ci-asan"
build_nice=""

echo "== tests that time the line, alone =="
run_tests "$root/build/ci-plain" -L timing
run_tests "$root/build/ci-asan" -L timing

# The fuzz targets run beside the Windows checks under wine, which mostly
# wait on simulated lines: at the lowest priority they take the processor
# time wine leaves, one target a processor. The ThreadSanitizer build of the
# window logic's tests compiles there too; its tests run after.
tsan_build() {
  CC=clang CXX=clang++ cmake -S "$root" -B "$tsan" "${build_options[@]}" -DZORV_TSAN=ON -DZORV_WITH_QT=OFF -DZORV_TEST_PCH=$pch
  nice -n 19 cmake --build "$tsan" -j "$jobs" --target window_presenter_tests window_presenter_sim_tests
}
tsan="$root/build/ci-tsan"
if [ "${ZORV_TSAN:-1}" != "0" ]; then
  background "ThreadSanitizer build" tsan_build
fi
if [ "$fuzz" = 1 ]; then
  background "fuzz targets" env FUZZ_JOBS=$jobs nice -n 19 "$root/scripts/run-fuzzers.sh" "$root/build/ci-asan" \
    "${ZORV_FUZZ_SECONDS:-20}"
fi
windows_status=0
if [ "$windows" = 1 ]; then
  echo "== Windows build under wine, beside the fuzz targets =="
  ZORVSIM="$root/build/ci-plain/sim/zorvsim" "$root/scripts/windows-check.sh" || windows_status=$?
fi
if [ "$fuzz" = 1 ]; then
  finish "fuzz targets"
fi
if [ "$windows_status" -ne 0 ]; then
  echo "== the Windows checks under wine FAILED (status $windows_status; their output above) =="
  exit "$windows_status"
fi
# The update run's thread beside the window's, under ThreadSanitizer: only
# the window logic's tests (which drive whole runs on their own thread), in
# a clang build of those tests alone. ZORV_TSAN=0 leaves it out.
if [ "${ZORV_TSAN:-1}" != "0" ]; then
  finish "ThreadSanitizer build"
  echo "== ThreadSanitizer: the run's thread and the window logic =="
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_tests "$tsan" -L threads
fi
rm -rf "$logs"
if [ -n "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]; then
  read -r misses hits < <(cache_counts)
  echo "== compiler cache: $((misses - misses_before)) compiled, $((hits - hits_before)) taken from earlier runs =="
fi
echo "== all tests passed in $(( (SECONDS - start) / 60 )) min $(( (SECONDS - start) % 60 )) s =="
