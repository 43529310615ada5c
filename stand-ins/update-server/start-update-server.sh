#!/usr/bin/env bash
# Starts the update server stand-in with its default configuration (versions newer than the
# simulated N6 and the application). Usage: start-update-server.sh <build folder> <state folder>
# [installer file] (default: the installer stand-in velmorix-installer of the build). Prints the variables to export: VELMORIX_UPDATE_SERVER,
# VELMORIX_INSTALLER_HOST and VELMORIX_TEST_CA. The requests go to <state folder>/requests.log.
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
state=${2:?state folder}
installer=${3:-$build/bin/velmorix-installer}
[ -f "$installer" ] || installer=
mkdir -p "$state"
state=$(cd "$state" && pwd)
rm -f "$state/ready"

args=(--tls-folder "$(cd "$(dirname "$0")" && pwd)/tls" --request-log "$state/requests.log" --ready-file "$state/ready")
[ -n "$installer" ] && args+=(--installer "$installer")
# setsid: the server leads its own process group, so stop ends it with all it started.
setsid "$build/bin/velmorix-update-server" "${args[@]}" </dev/null >"$state/server.log" 2>&1 &
echo $! > "$state/server.pid"
for _ in $(seq 1 100); do
  if [ -s "$state/ready" ]; then
    cat "$state/ready"
    exit 0
  fi
  kill -0 "$(cat "$state/server.pid")" 2>/dev/null || break
  sleep 0.05
done
echo "the update server did not start; see $state/server.log" >&2
"$(dirname "$0")/stop-update-server.sh" "$state" || true
exit 1
