#!/usr/bin/env bash
# Runs a command with the compiler replaced: <from>=<to> pairs, then --, then the command (a
# launcher such as ccache, the compiler and its arguments). Each argument equal to a <from> becomes
# its <to>.
declare -A to
while [ "$#" -gt 0 ] && [ "$1" != -- ]; do
  to[${1%%=*}]=${1#*=}
  shift
done
shift
args=()
for arg in "$@"; do
  args+=("${to[$arg]:-$arg}")
done
exec "${args[@]}"
