#!/usr/bin/env bash
# Starts the simulated device's daemon (an N6 plugged in) and writes the registry file with the
# driver API's class registration pointing at the built driver API library.
# Usage: start-device.sh <build folder> <state folder>
# Prints the variables to export: VELMORIX_DEVICE=<socket>, VELMORIX_REGISTRY=<file>, and the
# HID back end that reaches the daemon, VELMORIX_HID_BACKEND=simulated with the build's module
# folder VELMORIX_HID_BACKEND_PATH.
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
state=${2:?state folder}
mkdir -p "$state"
state=$(cd "$state" && pwd)
socket="$state/velmorix-device"
registry="$state/registry.json"

cat > "$registry" <<JSON
{
  "HKEY_CLASSES_ROOT\\\\CLSID\\\\{E0E9CD2F-0D6D-4E62-968C-82B840E70A88}\\\\InprocServer32": {
    "": { "type": "REG_SZ", "data": "$build/bin/libVelmorixUsbAudioDriver.so" }
  }
}
JSON

# setsid: the daemon leads its own process group, so stop ends it with all it started.
setsid "$build/bin/velmorix-device" --socket "$socket" </dev/null >"$state/device.log" 2>&1 &
echo $! > "$state/device.pid"
for _ in $(seq 1 100); do
  if [ -S "$socket" ]; then
    echo "VELMORIX_DEVICE=$socket"
    echo "VELMORIX_REGISTRY=$registry"
    echo "VELMORIX_HID_BACKEND=simulated"
    echo "VELMORIX_HID_BACKEND_PATH=$build/bin/hidbackends"
    exit 0
  fi
  sleep 0.05
done
echo "the device daemon did not start; see $state/device.log" >&2
"$(dirname "$0")/stop-device.sh" "$state" || true
exit 1
