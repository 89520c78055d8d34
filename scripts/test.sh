#!/usr/bin/env bash
# Sets everything up, builds, and runs every test (the window tests on a virtual
# screen), then the engine tests built for Windows under wine, then the engine tests
# again under ThreadSanitizer, and the engine, shell and window tests under
# AddressSanitizer and UBSan. The run ends with a summary of what failed, so that the
# last lines of a long log name the fault.
set -euo pipefail
cd "$(dirname "$0")/.."
timings=()
# Runs a step and notes how long it took, for the summary.
timed() {
  local name=$1 start=$SECONDS status=0
  shift
  "$@" || status=$?
  timings+=("$name $((SECONDS - start)) s")
  return $status
}
timed setup bash -c 'bash scripts/setup.sh && bash scripts/setup_axe.sh'
timed build bash scripts/build.sh
build_dir=${BUILD_DIR:-build}
# ctest keeps the list of the last run that had a failure, so only a list newer than
# this mark belongs to this run.
started=$(mktemp)
trap 'rm -f "$started"' EXIT
failed_passes=()
timed plain-tests bash scripts/headless.sh ctest --test-dir "$build_dir" --output-on-failure -j 2 "$@" ||
  failed_passes+=(plain)
timed windows bash scripts/test_windows.sh || failed_passes+=(windows)
timed tsan bash scripts/sanitize.sh tsan || failed_passes+=(tsan)
timed asan bash scripts/sanitize.sh asan || failed_passes+=(asan)

echo "== summary"
printf '%s\n' "${timings[@]}"
if ((${#failed_passes[@]} == 0)); then
  echo "every pass passed"
  exit 0
fi
echo "failed passes: ${failed_passes[*]}"
for dir in "$build_dir" build-windows build-tsan build-asan; do
  log="$dir/Testing/Temporary/LastTestsFailed.log"
  [[ -s "$log" && "$log" -nt "$started" ]] || continue
  echo "failed in $dir:"
  sed 's/^/  /' "$log"
done
if [[ -d build-asan/sanitizer-reports ]] && grep -q -r -E "ERROR: |runtime error" build-asan/sanitizer-reports; then
  echo "sanitizer reports in build-asan/sanitizer-reports:"
  grep -h -r -E "ERROR: |runtime error" build-asan/sanitizer-reports | sed 's/^/  /' | head -20
fi
exit 1
