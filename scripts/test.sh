#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds, and runs CTest in parallel; CTest
# starts what the tests need (the private audio servers, the simulated device's daemon with the
# registry file that registers the driver API library, the update server stand-in) and stops
# it, also when a test fails or hangs (scripts/stand-ins.sh). Extra arguments go to ctest (e.g. -R tst_ipcframe).
# Two passes: the normal build (build/, clang) builds what users run and runs the tests labelled
# main-pass (those that start a program users run, and the ThreadSanitizer tests); the sanitizer
# build (build-asan/: AddressSanitizer and UndefinedBehaviorSanitizer) runs every test and a short
# run of every fuzz target; it is built while the first pass runs. VELMORIX_SANITIZE=0 skips the
# sanitizer build and runs every test in the normal build instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VELMORIX_BUILD_DIR:-$root/build}"
asan_build="${VELMORIX_ASAN_BUILD_DIR:-$root/build-asan}"
sanitize="${VELMORIX_SANITIZE:-1}"

bash "$root/scripts/install-deps.sh"
if [ "$sanitize" != 0 ]; then
  VELMORIX_SANITIZE=0 bash "$root/scripts/build.sh" velmorix_main_pass
else
  VELMORIX_SANITIZE=0 bash "$root/scripts/build.sh"
fi

# The sanitizer build runs beside the first pass's tests, on the CPU they leave idle: they mostly
# wait, and the idle scheduling class hands a core back to them the moment they want it. Its own
# session, so that an interrupted run ends the whole build; its output is shown once it ends.
asan_build_pid=
asan_build_log="$asan_build/build.log"
if [ "$sanitize" != 0 ]; then
  mkdir -p "$asan_build"
  VELMORIX_SANITIZE=1 VELMORIX_ASAN_BUILD_DIR="$asan_build" setsid chrt --idle 0 \
    bash "$root/scripts/build.sh" >"$asan_build_log" 2>&1 &
  asan_build_pid=$!
fi

# CTest starts and stops the stand-ins of each build (the fixture of every test); an interrupted
# run leaves them to be stopped here.
cleanup() {
  if [ -n "$asan_build_pid" ]; then
    kill -- -"$asan_build_pid" 2>/dev/null || true
  fi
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

# The sanitizer pass hands CTest its slots as a resource, one per core, and beside them half as
# many for the fuzz targets, which run in the idle scheduling class and so only take the CPU the
# tests leave (they mostly wait). CTest's own limit counts both.
asan_args=()
if [ "$sanitize" != 0 ] && [ "$asan_jobs" -ge 2 ]; then
  fuzz_slots=$((asan_jobs / 2))
  slots_file="$(cd "$asan_build" && pwd)/test-slots.json" # CTest reads it from the build folder
  cat >"$slots_file" <<EOF
{"version": {"major": 1, "minor": 0},
 "local": [{"slots": [{"id": "cores", "slots": $asan_jobs}], "fuzz": [{"id": "idle", "slots": $fuzz_slots}]}]}
EOF
  asan_args=(--resource-spec-file "$slots_file")
  asan_jobs=$((asan_jobs + fuzz_slots))
fi

run_suite() {
  local dir=$1 jobs=$2
  shift 2
  ctest --test-dir "$dir" -j"$jobs" --output-on-failure --timeout 300 "$@"
}

# A failure in the first pass does not skip the second: one run reports every failing test.
# The tests that run alone (label "alone": real-time windows at a known load) wait for the
# sanitizer build, which would load the machine beside them.
status=0
if [ "$sanitize" != 0 ]; then
  run_suite "$build" "$main_jobs" -L main-pass -LE '^alone$' "$@" || status=$?
  echo "== the sanitizer build (AddressSanitizer and UndefinedBehaviorSanitizer)"
  build_status=0
  wait "$asan_build_pid" || build_status=$?
  asan_build_pid=
  cat "$asan_build_log"
  if [ "$build_status" != 0 ]; then
    echo "the sanitizer build failed (end code $build_status)"
    exit "$build_status"
  fi
  echo "== the first pass's tests that run alone"
  run_suite "$build" "$main_jobs" -L main-pass -L '^alone$' "$@" || status=$?
  echo "== the suite under AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets"
  run_suite "$asan_build" "$asan_jobs" "${asan_args[@]}" "$@" || status=$?
else
  run_suite "$build" "$main_jobs" "$@" || status=$?
fi
exit "$status"
