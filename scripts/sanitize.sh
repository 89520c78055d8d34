#!/usr/bin/env bash
# The sanitizer passes: the engine, shell and window tests built with AddressSanitizer
# and UBSan, and the engine tests built with ThreadSanitizer, each in a build folder
# of its own. A sanitizer report fails its test and so the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
status=0
# The install test lays out a whole program build, which the sanitizer passes skip.
skip_in_sanitizer_passes='InstalledLayout'

echo "== AddressSanitizer + UBSan pass"
BUILD_DIR=build-asan SANITIZE=address,undefined bash scripts/build.sh
# GTK and fontconfig keep caches for the life of the process; leak reports are about
# the program's own objects only in the engine tests.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  bash scripts/headless.sh ctest --test-dir build-asan --output-on-failure -j 2 -L gui "$@" || status=1
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions="$PWD/tests/sanitizer/lsan.supp":print_suppressions=0 \
  ctest --test-dir build-asan --output-on-failure -j 2 -L engine -E "$skip_in_sanitizer_passes" "$@" || status=1

echo "== ThreadSanitizer pass"
BUILD_DIR=build-tsan SANITIZE=thread bash scripts/build.sh --target engine_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -j 2 -L engine -E "$skip_in_sanitizer_passes" "$@" || status=1
exit $status
