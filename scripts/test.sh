#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds, and runs CTest in parallel; CTest
# starts what the tests need (the private audio servers, the simulated device's daemon with the
# registry file that registers the driver API library, the update server stand-in) and stops
# it, also when a test fails or hangs (scripts/stand-ins.sh). Extra arguments go to ctest (e.g. -R tst_ipcframe).
# Two passes: the normal build (build/, clang) builds what users run and runs the tests labelled
# main-pass (those that start a program users run, and the ThreadSanitizer tests); the sanitizer
# build (build-asan/: AddressSanitizer and UndefinedBehaviorSanitizer) runs every test and a short
# run of every fuzz target. VELMORIX_SANITIZE=0 skips the sanitizer build and runs every test in
# the normal build instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VELMORIX_BUILD_DIR:-$root/build}"
asan_build="${VELMORIX_ASAN_BUILD_DIR:-$root/build-asan}"
sanitize="${VELMORIX_SANITIZE:-1}"

bash "$root/scripts/install-deps.sh"
main_pass=()
if [ "$sanitize" != 0 ]; then
  main_pass=(-L main-pass)
  VELMORIX_SANITIZE=0 bash "$root/scripts/build.sh" velmorix_main_pass
else
  VELMORIX_SANITIZE=0 bash "$root/scripts/build.sh"
fi
if [ "$sanitize" != 0 ]; then
  VELMORIX_SANITIZE=1 VELMORIX_ASAN_BUILD_DIR="$asan_build" bash "$root/scripts/build.sh"
fi

# CTest starts and stops the stand-ins of each build (the fixture of every test); an interrupted
# run leaves them to be stopped here.
cleanup() {
  bash "$root/scripts/stand-ins.sh" stop "$build" 2>/dev/null || true
  [ "$sanitize" != 0 ] && bash "$root/scripts/stand-ins.sh" stop "$asan_build" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# One slot per core in both passes: with more, the programs the tests start miss their real-time
# windows beside the other tests' programs, for little time saved (docs/measurements.md). In the
# sanitizer pass the tests that hold real-time windows (shipped programs, windows, the device's
# answers) take two slots each (cmake/VelmorixTesting.cmake). VELMORIX_TEST_JOBS overrides both.
main_jobs=${VELMORIX_TEST_JOBS:-$(nproc)}
asan_jobs=${VELMORIX_TEST_JOBS:-$(nproc)}

run_suite() {
  local dir=$1 jobs=$2
  shift 2
  ctest --test-dir "$dir" -j"$jobs" --output-on-failure --timeout 300 "$@"
}

# A failure in the first pass does not skip the second: one run reports every failing test.
status=0
run_suite "$build" "$main_jobs" "${main_pass[@]}" "$@" || status=$?
if [ "$sanitize" != 0 ]; then
  echo "== the suite under AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets"
  run_suite "$asan_build" "$asan_jobs" "$@" || status=$?
fi
exit "$status"
