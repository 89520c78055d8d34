#!/usr/bin/env bash
# Cross-builds the engine and its tests for Windows into ./build-windows (or
# $WINDOWS_BUILD_DIR), with what scripts/setup_windows.sh laid out.
set -euo pipefail
cd "$(dirname "$0")/.."
deps=$(realpath -m "${WINDOWS_DEPS:-build-windows-deps}")
build_dir=${WINDOWS_BUILD_DIR:-build-windows}
# Listing the tests runs them under wine.
source scripts/wine_env.sh
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DOVRI_WINDOWS_PREFIX="$deps" >/dev/null
cmake --build "$build_dir" -j "$(nproc)" "$@"
