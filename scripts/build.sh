#!/usr/bin/env bash
# Configures (when needed) and builds into build/ with Ninja, clang (with its precompiled headers
# build/ takes about a quarter less CPU than with g++; the ThreadSanitizer tests are compiled by
# GCC) and ccache when present, as a Debug build (CMAKE_BUILD_TYPE from VELMORIX_BUILD_TYPE).
# Arguments name the targets to build (default: all). With VELMORIX_SANITIZE=1: the sanitizer build
# (AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz targets) into build-asan/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
options=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
if [ "${VELMORIX_SANITIZE:-0}" = 1 ]; then
  build="${VELMORIX_ASAN_BUILD_DIR:-$root/build-asan}"
  # the normal build's folder: a test there runs a program of that build (tst_firmwareupgradeflow)
  options+=(-DVELMORIX_SANITIZE=ON -DVELMORIX_MAIN_BUILD_DIR="${VELMORIX_BUILD_DIR:-$root/build}")
else
  build="${VELMORIX_BUILD_DIR:-$root/build}"
fi
targets=()
for target in "$@"; do
  targets+=(--target "$target")
done
# Configured only when there is no cache yet, or it names another build type or compiler: the build
# step re-runs CMake itself when a CMake file of the tree changed, and a configure costs 20-30 s.
build_type="${VELMORIX_BUILD_TYPE:-Debug}"
if [ ! -f "$build/build.ninja" ] || ! grep -qx "CMAKE_BUILD_TYPE:STRING=$build_type" "$build/CMakeCache.txt" 2>/dev/null \
   || ! grep -q "^CMAKE_CXX_COMPILER:.*clang++$" "$build/CMakeCache.txt"; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" "${options[@]}" >/dev/null
fi
cmake --build "$build" "${targets[@]}" -- -j"${VELMORIX_JOBS:-$(nproc)}"
