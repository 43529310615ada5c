#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds, starts what the tests need
# (the private audio server; the simulated device's daemon with the registry file that
# registers the driver API library; the update server stand-in), runs CTest in parallel and
# stops everything it started, also when a test fails or hangs. Extra arguments go to ctest (e.g. -R tst_ipcframe).
# Two passes: the normal build (build/, g++) builds what users run and runs the tests labelled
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

state=$(mktemp -d "${TMPDIR:-/tmp}/velmorix-suite.XXXXXX")
pulse_count=0
stop_stand_ins() {
  "$root/stand-ins/device/stop-device.sh" "$state/$1/device" || true
  "$root/stand-ins/update-server/stop-update-server.sh" "$state/$1/update-server" || true
}
cleanup() {
  for i in $(seq 1 "$pulse_count"); do
    "$root/stand-ins/audio/stop-audio-server.sh" "$state/pulse$i" || true
  done
  for pass in main asan; do stop_stand_ins "$pass"; done
  rm -rf "$state"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# One audio server accepts at most 64 clients, which parallel tests can reach together: each
# test takes one server of a small pool by its name (scripts/test-env.sh).
pulse_servers=()
for i in 1 2 3 4; do
  pulse_servers+=("$("$root/stand-ins/audio/start-audio-server.sh" "$state/pulse$i")")
  pulse_count=$i
done
export PULSE_SERVER=${pulse_servers[0]}
export VELMORIX_PULSE_SERVERS="${pulse_servers[*]}"
# Tests must not depend on a display of the caller's.
unset DISPLAY WAYLAND_DISPLAY

# One slot per core in both passes: with more, the programs the tests start miss their real-time
# windows beside the other tests' programs, for little time saved (docs/measurements.md). In the
# sanitizer pass the tests that hold real-time windows (shipped programs, windows, the device's
# answers) take two slots each (cmake/VelmorixTesting.cmake). VELMORIX_TEST_JOBS overrides both.
main_jobs=${VELMORIX_TEST_JOBS:-$(nproc)}
asan_jobs=${VELMORIX_TEST_JOBS:-$(nproc)}

# Runs the suite of one build folder against the stand-ins of that build.
run_suite() {
  local dir=$1 pass=$2 jobs=$3 device_env server_env rc=0
  shift 3
  # Tests that change the device (plug, unplug, faults) start a device of their own.
  device_env=$("$root/stand-ins/device/start-device.sh" "$dir" "$state/$pass/device")
  # Tests that set the update server's versions or faults start a server of their own.
  server_env=$("$root/stand-ins/update-server/start-update-server.sh" "$dir" "$state/$pass/update-server")
  (
    while IFS= read -r assignment; do
      export "${assignment?}"
    done <<< "$device_env
$server_env"
    ctest --test-dir "$dir" -j"$jobs" --output-on-failure --timeout 300 "$@"
  ) || rc=$?
  stop_stand_ins "$pass"
  return "$rc"
}

# A failure in the first pass does not skip the second: one run reports every failing test.
status=0
run_suite "$build" main "$main_jobs" "${main_pass[@]}" "$@" || status=$?
if [ "$sanitize" != 0 ]; then
  echo "== the suite under AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets"
  run_suite "$asan_build" asan "$asan_jobs" "$@" || status=$?
fi
exit "$status"
