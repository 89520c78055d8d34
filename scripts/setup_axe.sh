#!/usr/bin/env bash
# Fetches axe-core, the accessibility checker the window tests run in the page, from the
# npm registry: an exact version, checked against the digest below before use. It lands
# in $TEST_DEPS (default ./build-test-deps)/axe-core/axe.min.js; a copy already there is kept.
set -euo pipefail
cd "$(dirname "$0")/.."
deps=$(realpath -m "${TEST_DEPS:-build-test-deps}")

version=4.14.1
digest=e6b0ce02b84d892e2e33e403485e7f3d6c29e2be6df65daf44d89ba564139745
target="$deps/axe-core/axe.min.js"
[[ -f "$target" ]] && exit 0

if ! command -v npm >/dev/null; then
  source scripts/apt_missing.sh
  install_missing nodejs npm
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && npm pack --silent "axe-core@$version" >/dev/null)
tarball=$(ls "$scratch"/*.tgz)
echo "$digest  $tarball" | sha256sum --check --quiet
tar -xzf "$tarball" -C "$scratch" package/axe.min.js package/LICENSE
mkdir -p "$deps/axe-core"
install -m 0644 "$scratch/package/LICENSE" "$deps/axe-core/LICENSE"
install -m 0644 "$scratch/package/axe.min.js" "$target"
