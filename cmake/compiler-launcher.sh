#!/usr/bin/env bash
# Runs a compilation through ccache with the paths under the checkout made relative to the working
# folder. ccache does that itself for the options it knows, but not for the arguments CMake passes
# to clang behind -Xclang (the precompiled header), which would otherwise tie every cache entry to
# the checkout's path. Arguments: the checkout, ccache, the compiler and its arguments.
root=$1
shift
up=
case $PWD/ in
  "$root"/*)
    rest=${PWD#"$root"}
    while [ -n "$rest" ] && [ "$rest" != / ]; do
      up+=../
      rest=${rest%/*}
    done
    ;;
  *) exec "$@" ;;
esac
args=()
for arg in "$@"; do
  case $arg in
    "$PWD"/*) args+=("${arg#"$PWD"/}") ;;
    "$root"/*) args+=("${up:-./}${arg#"$root"/}") ;;
    *) args+=("$arg") ;;
  esac
done
exec "${args[@]}"
