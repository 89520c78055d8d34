#!/usr/bin/env bash
# Installs what building, running and testing need, from Debian's packages.
# Idempotent: it asks apt only for packages that are missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev ccache
  libopencv-video-dev
  ffmpeg
  xvfb xauth dbus xdotool imagemagick openbox
  appstream shared-mime-info
  librsvg2-common  # renders webui/logo.svg to the window's icon at build time
)

source "$(dirname "$0")/apt_missing.sh"
install_missing "${packages[@]}"
