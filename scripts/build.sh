#!/usr/bin/env bash
# Configures (once) and builds everything into build/ with Ninja (and ccache when present).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VELMORIX_BUILD_DIR:-$root/build}"
# Configured every time: a deliverable folder that appeared since the last run joins the build.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${VELMORIX_BUILD_TYPE:-Debug}" >/dev/null
cmake --build "$build" -- -j"${VELMORIX_JOBS:-$(nproc)}"
