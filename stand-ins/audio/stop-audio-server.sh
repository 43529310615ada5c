#!/usr/bin/env bash
# Stops the private audio server started with start-audio-server.sh, leaving no process behind.
# Usage: stop-audio-server.sh <state folder>
set -u
state=${1:?state folder}
[ -f "$state/pulse.pid" ] || exit 0
pid=$(cat "$state/pulse.pid")
kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null
for _ in $(seq 1 50); do
  kill -0 "$pid" 2>/dev/null || break
  # a zombie has ended
  grep -q '^State:.*Z' "/proc/$pid/status" 2>/dev/null && break
  sleep 0.05
done
kill -KILL -- "-$pid" 2>/dev/null || true
rm -f "$state/pulse.pid"
