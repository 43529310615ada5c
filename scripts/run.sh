#!/usr/bin/env bash
# Runs the application against the simulated device: installs what is missing, builds, starts
# the private audio server, the simulated device's daemon (an N6 plugged in) and the update
# server stand-in, then opens the main window on the user's display, or under a private Xvfb
# (writing a screenshot) when there is none. Its data (HOME, XDG folders, the driver library's
# settings files) lives in a run folder, build/run-home, unless VELMORIX_RUN_USER_HOME=1.
# Environment: VELMORIX_RUN_SCREENSHOT (where the screenshot goes under Xvfb, default
# <run folder>/screenshot.png), VELMORIX_RUN_SECONDS (under Xvfb: how long it runs, default 10;
# the screenshot is taken at its end). Runs on one run folder share its runtime folder, where the
# application's single-instance lock lives: a second run raises the window of the first and ends.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VELMORIX_BUILD_DIR:-$root/build}"

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" velmorix_run

state=$(mktemp -d "${TMPDIR:-/tmp}/velmorix-run.XXXXXX")
app_pid=""
xvfb_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  "$root/stand-ins/audio/stop-audio-server.sh" "$state/pulse" || true
  "$root/stand-ins/device/stop-device.sh" "$state/device" || true
  "$root/stand-ins/update-server/stop-update-server.sh" "$state/update-server" || true
  rm -rf "$state"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

run_home="$build/run-home"
if [ "${VELMORIX_RUN_USER_HOME:-0}" != 1 ]; then
  mkdir -p "$run_home"
  export HOME="$run_home"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
  export XDG_RUNTIME_DIR="$run_home/run"
  export VELMORIX_DRIVER_SETTINGS_DIR="$HOME/driver-settings"
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$VELMORIX_DRIVER_SETTINGS_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
fi

# The application of an earlier run holds its lock: a second start only raises that window.
lock_file="${XDG_RUNTIME_DIR:-}/KavroVelmorix2x2.lock"
if [ -n "${XDG_RUNTIME_DIR:-}" ] && [ -e "$lock_file" ] && ! flock -n "$lock_file" true; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    QT_QPA_PLATFORM=offscreen "$build/bin/KavroVelmorix2x2" || true
  else
    "$build/bin/KavroVelmorix2x2" || true
  fi
  echo "the application already runs on this run folder: its window was raised"
  exit 0
fi

PULSE_SERVER=$("$root/stand-ins/audio/start-audio-server.sh" "$state/pulse")
export PULSE_SERVER
device_env=$("$root/stand-ins/device/start-device.sh" "$build" "$state/device")
server_env=$("$root/stand-ins/update-server/start-update-server.sh" "$build" "$state/update-server")
while IFS= read -r assignment; do
  export "${assignment?}"
done <<< "$device_env
$server_env"
echo "device: VELMORIX_DEVICE=$VELMORIX_DEVICE (control it with $build/bin/velmorix-device-ctl --socket $VELMORIX_DEVICE ...)"
echo "HID: VELMORIX_HID_BACKEND=$VELMORIX_HID_BACKEND (module folder $VELMORIX_HID_BACKEND_PATH)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec 3> "$state/display"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset >"$state/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 1 100); do
    [ -s "$state/display" ] && break
    sleep 0.05
  done
  export DISPLAY=":$(head -n1 "$state/display")"
  export QT_QPA_PLATFORM=xcb
  echo "display: DISPLAY=$DISPLAY (Xvfb; xdotool or xwd reach the window there)"
  shot="${VELMORIX_RUN_SCREENSHOT:-$run_home/screenshot.png}"
  "$build/bin/KavroVelmorix2x2" &
  app_pid=$!
  # the screenshot at the end of the run: a loaded machine takes seconds to the first frame
  seconds="${VELMORIX_RUN_SECONDS:-10}"
  "$build/bin/velmorix-screenshot" "$shot" $(( seconds * 1000 ))
  echo "no display: the window ran under Xvfb; screenshot in $shot"
  exit 0
fi

"$build/bin/KavroVelmorix2x2" &
app_pid=$!
wait "$app_pid"
app_pid=""
