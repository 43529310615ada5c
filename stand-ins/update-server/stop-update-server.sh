#!/usr/bin/env bash
# Stops the update server started by start-update-server.sh. Usage: stop-update-server.sh <state folder>
exec "$(dirname "$0")/../testkit/stop-process-group.sh" "${1:?state folder}/server.pid"
