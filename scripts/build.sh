#!/usr/bin/env bash
# Configures and builds into ./build (or $BUILD_DIR); with $SANITIZE (e.g.
# "address,undefined" or "thread") a sanitizer build. Extra arguments go to the build
# (e.g. --target engine_tests).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVRI_SANITIZE="${SANITIZE:-}" >/dev/null
cmake --build "$build_dir" -j "$(nproc)" "$@"
