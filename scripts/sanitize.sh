#!/usr/bin/env bash
# The sanitizer passes, each in a build folder of its own; a sanitizer report fails its
# test and so the run. Passes to run as arguments (both when none are given):
#   tsan        engine tests built with ThreadSanitizer
#   asan        engine and shell tests, and the real-window tests (on a virtual screen),
#               built with AddressSanitizer and UBSan; leak checks on the engine tests
#   asan-gui    only the real-window half of asan, in the same build (for working on it)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/test_jobs.sh
bash scripts/setup.sh
passes=("$@")
((${#passes[@]})) || passes=(tsan asan)
status=0
# The install and package tests lay out a whole program build, which these passes skip.
skip='InstalledLayout|DebianPackage'
supp="$PWD/tests/sanitizer"

# AddressSanitizer writes its reports to files here, so that a report from a child (the
# real program a window test starts, a stand-in tool) is not lost in that child's log.
reports="$PWD/build-asan/sanitizer-reports"
asan_build() {
  # The tests and what they start; the benchmarks are not needed here.
  BUILD_DIR=build-asan SANITIZE=address,undefined bash scripts/build.sh --target engine_tests shell_tests gui_tests
  rm -rf "$reports"
  mkdir -p "$reports"
}
# A report is an error (AddressSanitizer's or LeakSanitizer's "ERROR:", UBSan's "runtime
# error"). LeakSanitizer also leaves a file with only a notice when it cannot stop a
# thread to look for leaks at the process's end ("Unable to get registers from thread"):
# shown, but no failure; a leak it then finds is still an "ERROR:".
asan_reports_found() {
  [[ -n "$(find "$reports" -type f -print -quit)" ]] || return 1
  if ! grep -q -r -E "ERROR: |runtime error" "$reports"; then
    echo "Sanitizer notices (no error):" >&2
    find "$reports" -type f -exec cat {} + >&2
    return 1
  fi
  echo "AddressSanitizer reports:" >&2
  grep -l -Z -r -E "ERROR: |runtime error" "$reports" | xargs -0 cat >&2
}
asan_engine() {
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:log_path=$reports/asan" UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0" \
    ctest --test-dir build-asan --output-on-failure -j "$(engine_test_jobs)" -L engine -E "$skip" || status=1
}
asan_gui() {
  # GTK, fontconfig and JavaScriptCore keep caches for the life of the process, so no
  # leak checks here; the shell tests run here too, as they load JavaScriptCore.
  # Callbacks of the window's thread that reach into a caller's frame after it returned
  # are caught as such.
  ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=1:log_path=$reports/asan" \
    UBSAN_OPTIONS="print_stacktrace=1:suppressions=$supp/ubsan.supp" \
    bash scripts/headless.sh ctest --test-dir build-asan --output-on-failure -j 2 -L 'gui|shell' || status=1
}

for pass in "${passes[@]}"; do
  echo "== sanitizer pass: $pass"
  case "$pass" in
    tsan)
      BUILD_DIR=build-tsan SANITIZE=thread bash scripts/build.sh --target engine_tests
      TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp" \
        ctest --test-dir build-tsan --output-on-failure -j "$(engine_test_jobs)" -L engine -E "$skip" || status=1
      ;;
    asan)
      asan_build
      asan_engine
      asan_gui
      if asan_reports_found; then status=1; fi
      ;;
    asan-gui)
      asan_build
      asan_gui
      if asan_reports_found; then status=1; fi
      ;;
    *)
      echo "unknown sanitizer pass: $pass" >&2
      status=1
      ;;
  esac
done
exit $status
