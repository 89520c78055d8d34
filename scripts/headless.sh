#!/usr/bin/env bash
# Runs a command on a private virtual screen (1920x1080) with its own session bus,
# quiet about accessibility and settings services that a bare machine lacks.
set -euo pipefail
export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" "$@"
