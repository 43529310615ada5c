#!/usr/bin/env bash
# Ends the process group led by the process whose id is in <pid file> (SIGTERM, then SIGKILL
# after about a second) and removes the file. Usage: stop-process-group.sh <pid file>
pidfile=${1:?pid file}
[ -f "$pidfile" ] || exit 0
pid=$(cat "$pidfile")
kill -TERM -- "-$pid" 2>/dev/null
for _ in $(seq 1 20); do
  kill -0 "$pid" 2>/dev/null || break
  # a zombie has ended
  grep -q '^State:.*Z' "/proc/$pid/status" 2>/dev/null && break
  sleep 0.05
done
kill -KILL -- "-$pid" 2>/dev/null
rm -f "$pidfile"
exit 0
