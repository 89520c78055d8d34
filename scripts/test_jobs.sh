# How many test programs of the engine's run side by side. Each starts real ffmpeg (under
# wine or a sanitizer, mostly waiting on it), so two at a time leave most of a large
# machine idle; a small one keeps two. The window tests keep two on any machine: they
# share one virtual screen.
engine_test_jobs() {
  local cores
  cores=$(nproc)
  if ((cores >= 8)); then echo 4; else echo 2; fi
}
