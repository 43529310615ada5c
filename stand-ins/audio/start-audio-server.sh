#!/usr/bin/env bash
# Starts the private audio server (never the user's own) with the interface's endpoints.
# Usage: start-audio-server.sh <state folder>
# Prints the PULSE_SERVER value to use; the server's pid is kept in <state folder>/pulse.pid.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
state=${1:?state folder}
mkdir -p "$state/home" "$state/runtime"
chmod 700 "$state/runtime"
state=$(cd "$state" && pwd)
socket="$state/runtime/native"
sed "s|@SOCKET@|$socket|" "$here/velmorix.pa" > "$state/velmorix.pa"

# setsid: the server leads its own process group, so stop ends it with all it started.
HOME="$state/home" XDG_RUNTIME_DIR="$state/runtime" XDG_CONFIG_HOME="$state/home/.config" \
  setsid pulseaudio -n -F "$state/velmorix.pa" --daemonize=no --exit-idle-time=-1 \
  --use-pid-file=no --disallow-exit --log-target=file:"$state/pulse.log" </dev/null >/dev/null 2>&1 &
echo $! > "$state/pulse.pid"

for _ in $(seq 1 100); do
  if PULSE_SERVER="unix:$socket" pactl info >/dev/null 2>&1; then
    echo "unix:$socket"
    exit 0
  fi
  sleep 0.05
done
echo "the audio server did not start; see $state/pulse.log" >&2
"$here/stop-audio-server.sh" "$state" || true
exit 1
