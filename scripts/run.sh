#!/usr/bin/env bash
# Sets everything up, builds and starts the program. Without a display it starts on
# a virtual screen.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
build_dir=${BUILD_DIR:-build}
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  exec "$build_dir/ovripro-converter"
else
  echo "No display found: starting on a virtual screen."
  exec bash scripts/headless.sh "$build_dir/ovripro-converter"
fi
