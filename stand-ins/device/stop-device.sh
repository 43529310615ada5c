#!/usr/bin/env bash
# Stops the device daemon started by start-device.sh. Usage: stop-device.sh <state folder>
exec "$(dirname "$0")/../testkit/stop-process-group.sh" "${1:?state folder}/device.pid"
