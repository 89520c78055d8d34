#!/usr/bin/env bash
# Sets up the Windows build of the engine and its tests: Debian's mingw-w64 compiler
# and wine, GoogleTest built for Windows from Debian's source, the JSON headers, and
# the Windows ffmpeg.exe/ffprobe.exe from the npm registry (exact versions, checked
# against the digests below before use). Everything lands in $WINDOWS_DEPS
# (default ./build-windows-deps); work already done is kept.
set -euo pipefail
cd "$(dirname "$0")/.."
deps=$(realpath -m "${WINDOWS_DEPS:-build-windows-deps}")

# npm comes with nodejs.
packages=(g++-mingw-w64-x86-64-posix wine64 googletest nlohmann-json3-dev cmake ninja-build nodejs)
source scripts/apt_missing.sh
install_missing "${packages[@]}"

mkdir -p "$deps"

# GoogleTest, static, for Windows.
if [[ ! -f "$deps/lib/libgtest.a" ]]; then
  cmake -S /usr/src/googletest -B "$deps/googletest-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$deps" -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$deps/googletest-build" -j "$(nproc)" >/dev/null
  cmake --install "$deps/googletest-build" >/dev/null
  rm -rf "$deps/googletest-build"
fi

# The JSON library is headers only; its package files find them relative to themselves.
if [[ ! -f "$deps/include/nlohmann/json.hpp" ]]; then
  mkdir -p "$deps/include" "$deps/share/cmake"
  cp -r /usr/include/nlohmann "$deps/include/"
  cp -r /usr/share/cmake/nlohmann_json "$deps/share/cmake/"
fi

# ffmpeg.exe and ffprobe.exe, laid out as the program's ffmpeg\bin folder.
fetch_tool() {  # package version sha256 file
  local package=$1 version=$2 digest=$3 file=$4
  [[ -f "$deps/ffmpeg/bin/$file" ]] && return 0
  local scratch
  scratch=$(mktemp -d)
  (cd "$scratch" && npm pack --silent "$package@$version" >/dev/null)
  local tarball
  tarball=$(ls "$scratch"/*.tgz)
  echo "$digest  $tarball" | sha256sum --check --quiet
  tar -xzf "$tarball" -C "$scratch" "package/$file"
  mkdir -p "$deps/ffmpeg/bin"
  install -m 0755 "$scratch/package/$file" "$deps/ffmpeg/bin/$file"
  rm -rf "$scratch"
}
fetch_tool @ffmpeg-installer/win32-x64 4.1.0 2aa313be3585994d710197bc4196f5fcbb6a1469be1013b24d200e45d773592f ffmpeg.exe
fetch_tool @ffprobe-installer/win32-x64 5.1.0 97992b5e3b651c7df625831fd369eecc5ec0e9532ac98921138b1c4fbc8de96e ffprobe.exe
