#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds, starts what the tests need
# (the private audio server; the simulated device's daemon with the registry file that
# registers the driver API library; the update server stand-in), runs CTest in parallel and
# stops everything it started, also when a test fails or hangs. Extra arguments go to ctest (e.g. -R tst_ipcframe).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VELMORIX_BUILD_DIR:-$root/build}"

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"

state=$(mktemp -d "${TMPDIR:-/tmp}/velmorix-suite.XXXXXX")
cleanup() {
  "$root/stand-ins/audio/stop-audio-server.sh" "$state/pulse" || true
  "$root/stand-ins/device/stop-device.sh" "$state/device" || true
  "$root/stand-ins/update-server/stop-update-server.sh" "$state/update-server" || true
  rm -rf "$state"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

PULSE_SERVER=$("$root/stand-ins/audio/start-audio-server.sh" "$state/pulse")
export PULSE_SERVER
# Tests that change the device (plug, unplug, faults) start a device of their own.
device_env=$("$root/stand-ins/device/start-device.sh" "$build" "$state/device")
# Tests that set the update server's versions or faults start a server of their own.
server_env=$("$root/stand-ins/update-server/start-update-server.sh" "$build" "$state/update-server")
while IFS= read -r assignment; do
  export "${assignment?}"
done <<< "$device_env
$server_env"

# Tests must not depend on a display of the caller's.
unset DISPLAY WAYLAND_DISPLAY
ctest --test-dir "$build" -j"$(nproc)" --output-on-failure --timeout 300 "$@"
