#!/usr/bin/env bash
# Stops the device daemon started by start-device.sh. Usage: stop-device.sh <state folder>
state=${1:?state folder}
[ -f "$state/device.pid" ] || exit 0
pid=$(cat "$state/device.pid")
kill -TERM -- "-$pid" 2>/dev/null
for _ in $(seq 1 20); do
  kill -0 "$pid" 2>/dev/null || break
  # a zombie has ended
  grep -q '^State:.*Z' "/proc/$pid/status" 2>/dev/null && break
  sleep 0.05
done
kill -KILL -- "-$pid" 2>/dev/null
rm -f "$state/device.pid"
exit 0
