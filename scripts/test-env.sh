#!/usr/bin/env bash
# Runs one test program in a private environment:
#  - HOME, TMPDIR and the XDG folders in a fresh temporary folder (nothing touches the user's files);
#  - QT_QPA_PLATFORM=offscreen, or a private Xvfb display with --xvfb;
#  - its own process group, ended as a whole when the test returns or is stopped (CTest timeout).
# Usage: test-env.sh [--xvfb] <program> [arguments...]
set -u

use_xvfb=0
if [ "${1:-}" = "--xvfb" ]; then use_xvfb=1; shift; fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/velmorix-test.XXXXXX")
export VELMORIX_TEST_TMP="$tmp"
export HOME="$tmp/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$tmp/run"
# Local servers, shared-memory keys and temporary files of parallel tests never meet.
export TMPDIR="$tmp/tmp"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"

xvfb_pid=""
if [ "$use_xvfb" = 1 ]; then
  exec 3> "$tmp/display"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset >"$tmp/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 1 100); do
    [ -s "$tmp/display" ] && break
    sleep 0.05
  done
  export DISPLAY=":$(head -n1 "$tmp/display")"
  export QT_QPA_PLATFORM=xcb
else
  export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
fi

# setsid makes the test the leader of a new process group, so that everything it starts
# can be ended at once.
setsid "$@" &
test_pid=$!

cleanup() {
  kill -TERM -- "-$test_pid" 2>/dev/null
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    kill -0 -- "-$test_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL -- "-$test_pid" 2>/dev/null
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  rm -rf "$tmp"
}
trap 'cleanup; exit 143' TERM INT HUP

wait "$test_pid"
rc=$?
cleanup
exit $rc
