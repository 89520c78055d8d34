#!/usr/bin/env bash
# Installs what the benchmarks need beyond scripts/setup.sh: photographs for
# motion_quality_bench (MATE's desktop backgrounds, real photos up to 2560 px wide).
# Idempotent: it asks apt only for packages that are missing.
set -euo pipefail

packages=(mate-backgrounds)

source "$(dirname "$0")/apt_missing.sh"
install_missing "${packages[@]}"
