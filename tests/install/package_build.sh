#!/usr/bin/env bash
# Makes the Debian package into OUT_DIR with the build's CPack configuration, as
# `cpack -G DEB` in the build folder does.
# Usage: package_build.sh BUILD_DIR OUT_DIR
set -uo pipefail
build=$(realpath "$1") out=$2
source "$(dirname "$0")/keep_manifest.sh"
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed (scripts/install-deps --tests installs dpkg-dev); skipping" >&2
    exit 77
  fi
done
keep_manifest "$build"
rm -rf "$out"
mkdir -p "$out"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" || exit 1
ls "$out"/*.deb
