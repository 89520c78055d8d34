#!/usr/bin/env bash
# Sets everything up, builds, and runs every test (the window tests on a virtual
# screen), then the engine tests built for Windows under wine, then the engine tests
# again under ThreadSanitizer, and the engine, shell and window tests under
# AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/setup_axe.sh
bash scripts/build.sh
build_dir=${BUILD_DIR:-build}
status=0
bash scripts/headless.sh ctest --test-dir "$build_dir" --output-on-failure -j 2 "$@" || status=1
bash scripts/test_windows.sh || status=1
bash scripts/sanitize.sh tsan asan || status=1

exit $status
