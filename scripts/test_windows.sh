#!/usr/bin/env bash
# Sets up and cross-builds the engine for Windows, then runs its tests under wine on a
# virtual screen, with the Windows ffmpeg.exe and ffprobe.exe. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup_windows.sh
SECONDS=0
bash scripts/build_windows.sh
echo "Windows build: ${SECONDS} s"
build_dir=${WINDOWS_BUILD_DIR:-build-windows}
source scripts/wine_env.sh
source scripts/test_jobs.sh
# One wine server for the whole run: without it every test program pays about 3 s to
# start one of its own. Wine's own services start with the first program and live on
# with the server; started by a test, they would hold its output open and ctest would
# wait for them until the test's time ran out. Under wine an .exe now and then hangs at
# its start (ffmpeg.exe or ffprobe.exe, a few starts in a thousand on a loaded machine),
# which Windows itself does not: a test that fails is run once more.
bash scripts/headless.sh bash -c '
  wineserver -p >/dev/null 2>&1
  wine64 cmd /c exit >/dev/null 2>&1 </dev/null
  trap "wineserver -k >/dev/null 2>&1 || true" EXIT
  jobs=$1
  shift
  ctest --test-dir "$0" --output-on-failure -j "$jobs" --repeat until-pass:2 "${@}"
' "$build_dir" "$(engine_test_jobs)" "$@"
