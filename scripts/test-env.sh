#!/usr/bin/env bash
# Runs one test program in a private environment:
#  - HOME, TMPDIR and the XDG folders in a fresh temporary folder (nothing touches the user's files);
#  - what the stand-ins fixture started (VELMORIX_STAND_INS_ENV names its file: the device, the
#    update server), and one audio server of its pool, chosen by the test's name;
#  - QT_QPA_PLATFORM=offscreen, or a private Xvfb display with --xvfb;
#  - a time limit of its own (--time-limit <seconds>), below CTest's, which kills with SIGKILL
#    and would leave no chance to clean up;
#  - on every way out (return, crash, time limit, signal) every process the test started is
#    ended and the folder removed. Processes are found by the folder's path in their
#    environment, which they inherit, so also those in process groups or sessions of their own.
# Usage: test-env.sh [--xvfb] [--time-limit <seconds>] <program> [arguments...]
set -u

use_xvfb=0
time_limit=0
while :; do
  case "${1:-}" in
    --xvfb) use_xvfb=1; shift ;;
    --time-limit) time_limit=$2; shift 2 ;;
    *) break ;;
  esac
done

# CTest sets where a test finds the build's programs and the tree's files; run by hand (a
# benchmark, say), they are this checkout and the bin folder the program lies in or below.
if [ -z "${VELMORIX_SOURCE_DIR:-}" ]; then
  VELMORIX_SOURCE_DIR=$(cd "$(dirname "$0")/.." && pwd)
  export VELMORIX_SOURCE_DIR
fi
if [ -z "${VELMORIX_BIN_DIR:-}" ] && [ -e "${1:-}" ]; then
  VELMORIX_BIN_DIR=$(cd "$(dirname "$1")" && pwd)
  while [ "$VELMORIX_BIN_DIR" != / ] && [ "$(basename "$VELMORIX_BIN_DIR")" != bin ]; do
    VELMORIX_BIN_DIR=$(dirname "$VELMORIX_BIN_DIR")
  done
  [ "$VELMORIX_BIN_DIR" = / ] && VELMORIX_BIN_DIR=$(cd "$(dirname "$1")" && pwd)
  export VELMORIX_BIN_DIR
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/velmorix-test.XXXXXX")
export VELMORIX_TEST_TMP="$tmp"
export HOME="$tmp/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$tmp/run"
# Local servers, shared-memory keys and temporary files of parallel tests never meet.
export TMPDIR="$tmp/tmp"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"

test_pid=""
timer_pid=""

# Every process whose environment carries this test's folder (this script's own does not: it
# was started without it, and the search runs without it).
descendants() {
  env -u VELMORIX_TEST_TMP grep -lsxzF "VELMORIX_TEST_TMP=$tmp" /proc/[0-9]*/environ 2>/dev/null \
    | sed -n 's|^/proc/\([0-9]*\)/environ$|\1|p'
}

signal_all() {
  local sig=$1 pids
  pids=$(descendants)
  [ -n "$test_pid" ] && kill "-$sig" -- "-$test_pid" 2>/dev/null
  # stopped processes would never see SIGTERM
  [ -n "$pids" ] && kill -CONT $pids 2>/dev/null
  [ -n "$pids" ] && kill "-$sig" $pids 2>/dev/null
  [ -n "$pids" ]
}

cleanup() {
  trap '' TERM INT HUP
  if signal_all TERM; then
    for _ in 1 2 3 4 5 6 7 8 9 10; do
      sleep 0.1
      [ -z "$(descendants)" ] && break
    done
    signal_all KILL
  fi
  [ -n "$test_pid" ] && kill -KILL -- "-$test_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap 'cleanup; exit 143' TERM INT HUP

# What the suite's stand-ins fixture started (scripts/stand-ins.sh), for what the test's own
# environment does not set already.
if [ -n "${VELMORIX_STAND_INS_ENV:-}" ] && [ -r "$VELMORIX_STAND_INS_ENV" ]; then
  while IFS= read -r assignment; do
    name=${assignment%%=*}
    # set, even empty, by the test's own environment: that wins
    [ -n "$name" ] && [ -z "${!name+x}" ] && export "${assignment?}"
  done < "$VELMORIX_STAND_INS_ENV"
fi

# A test never reaches the caller's display.
unset DISPLAY WAYLAND_DISPLAY
if [ "$use_xvfb" = 1 ]; then
  exec 3> "$tmp/display"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset >"$tmp/xvfb.log" 2>&1 &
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

# The suite's pool of audio servers: the test's name picks one, the same on every run.
if [ -n "${VELMORIX_PULSE_SERVERS:-}" ]; then
  read -ra pulse_servers <<< "$VELMORIX_PULSE_SERVERS"
  pick=$(printf '%s' "$*" | cksum | cut -d' ' -f1)
  export PULSE_SERVER=${pulse_servers[pick % ${#pulse_servers[@]}]}
fi

# setsid makes the test the leader of a new process group.
setsid "$@" &
test_pid=$!

if [ "$time_limit" -gt 0 ]; then
  sleep "$time_limit" &
  timer_pid=$!
  wait -n -p ended "$test_pid" "$timer_pid"
  rc=$?
  if [ "$ended" != "$test_pid" ]; then
    echo "test-env.sh: $1 still running after ${time_limit} s; ended" >&2
    rc=124
  fi
else
  wait "$test_pid"
  rc=$?
fi
cleanup
exit $rc
