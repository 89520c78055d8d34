#!/usr/bin/env bash
# Installs what the benchmarks need beyond scripts/setup.sh: photographs for
# motion_quality_bench (MATE's desktop backgrounds, real photos up to 2560 px wide).
# Idempotent: it asks apt only for packages that are missing.
set -euo pipefail

packages=(mate-backgrounds)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
