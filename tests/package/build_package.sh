#!/usr/bin/env bash
# Builds the .deb and its -dbgsym package of a build tree into a folder of
# the build tree, for the other package checks.
# usage: build_package.sh <build dir> <package folder>
set -euo pipefail
build="$1" out="$2"
rm -rf "$out"
mkdir -p "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out/cpack" >"$out/cpack.log" 2>&1 \
  || { cat "$out/cpack.log" >&2; echo "package: cpack failed" >&2; exit 1; }
mv "$out"/cpack/*.deb "$out"/cpack/*.ddeb "$out"/
rm -rf "$out/cpack"
ls "$out"
