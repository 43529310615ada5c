#!/usr/bin/env bash
# Starts or stops what the tests of one build folder run against: a pool of four private audio
# servers (one server accepts at most 64 clients, which parallel tests can reach together), the
# simulated device's daemon with the registry file of the driver API library, and the update
# server stand-in. CTest calls it as the setup and clean-up of the fixture every test requires,
# so `ctest --test-dir <build>` needs nothing started beforehand.
# Usage: stand-ins.sh start|stop <build folder>
# start writes <build folder>/stand-ins.env, one VAR=value a line, which scripts/test-env.sh
# exports into each test; the state lives in a temporary folder named in <build folder>/stand-ins.state.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
action=${1:?start or stop}
build=$(cd "${2:?build folder}" && pwd)
record="$build/stand-ins.state"
env_file="$build/stand-ins.env"

stop() {
  [ -f "$record" ] || return 0
  local state
  state=$(cat "$record")
  if [ -d "$state" ]; then
    for pulse in "$state"/pulse*; do
      [ -d "$pulse" ] && "$root/stand-ins/audio/stop-audio-server.sh" "$pulse"
    done
    "$root/stand-ins/device/stop-device.sh" "$state/device" || true
    "$root/stand-ins/update-server/stop-update-server.sh" "$state/update-server" || true
    rm -rf "$state"
  fi
  rm -f "$record" "$env_file"
}

case "$action" in
  stop)
    stop
    ;;
  start)
    # what an interrupted run left behind
    stop
    state=$(mktemp -d "${TMPDIR:-/tmp}/velmorix-stand-ins.XXXXXX")
    echo "$state" > "$record"
    trap 'stop' ERR
    servers=()
    for i in 1 2 3 4; do
      servers+=("$("$root/stand-ins/audio/start-audio-server.sh" "$state/pulse$i")")
    done
    device_env=$("$root/stand-ins/device/start-device.sh" "$build" "$state/device")
    server_env=$("$root/stand-ins/update-server/start-update-server.sh" "$build" "$state/update-server")
    {
      echo "PULSE_SERVER=${servers[0]}"
      echo "VELMORIX_PULSE_SERVERS=${servers[*]}"
      echo "$device_env"
      echo "$server_env"
    } > "$env_file.new"
    mv "$env_file.new" "$env_file"
    ;;
  *)
    echo "usage: stand-ins.sh start|stop <build folder>" >&2
    exit 2
    ;;
esac
