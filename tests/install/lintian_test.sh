#!/usr/bin/env bash
# Debian's package checker finds no error in the package made by package_build.sh.
# Usage: lintian_test.sh PACKAGE_DIR
set -uo pipefail
if ! command -v lintian >/dev/null; then
  echo "lintian is not installed (scripts/install-deps --tests installs it); skipping" >&2
  exit 77
fi
shopt -s nullglob
debs=("$1"/*.deb)
if [ ${#debs[@]} -ne 1 ]; then
  echo "FAIL: want one package in $1, found ${#debs[@]}" >&2
  exit 1
fi
# Everything it says is shown; only errors fail.
lintian --info --display-info --pedantic --fail-on error "${debs[0]}"
