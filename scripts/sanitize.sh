#!/usr/bin/env bash
# The sanitizer passes, each in a build folder of its own; a sanitizer report fails its
# test and so the run. Passes to run as arguments (all three when none are given):
#   tsan        engine tests built with ThreadSanitizer
#   asan        engine tests built with AddressSanitizer, UBSan and leak checks
#   asan-gui    window tests built with AddressSanitizer and UBSan (on a virtual screen)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
passes=("$@")
((${#passes[@]})) || passes=(tsan asan asan-gui)
status=0
# The install and package tests lay out a whole program build, which these passes skip.
skip='InstalledLayout|DebianPackage'
supp="$PWD/tests/sanitizer"

for pass in "${passes[@]}"; do
  echo "== sanitizer pass: $pass"
  case "$pass" in
    tsan)
      BUILD_DIR=build-tsan SANITIZE=thread bash scripts/build.sh --target engine_tests
      TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp" \
        ctest --test-dir build-tsan --output-on-failure -j 2 -L engine -E "$skip" || status=1
      ;;
    asan)
      BUILD_DIR=build-asan SANITIZE=address,undefined bash scripts/build.sh --target engine_tests
      ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0" \
        ctest --test-dir build-asan --output-on-failure -j 2 -L engine -E "$skip" || status=1
      ;;
    asan-gui)
      # GTK and fontconfig keep caches for the life of the process, so no leak checks here.
      BUILD_DIR=build-asan SANITIZE=address,undefined bash scripts/build.sh
      ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        bash scripts/headless.sh ctest --test-dir build-asan --output-on-failure -j 2 -L gui || status=1
      ;;
    *)
      echo "unknown sanitizer pass: $pass" >&2
      status=1
      ;;
  esac
done
exit $status
