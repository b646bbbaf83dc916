#!/usr/bin/env bash
# Builds the .deb from the build folder into OUT_DIR (emptied first), as
# scripts/package.sh does; the package tests take it from there.
# Usage: build_deb.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=$(realpath "$1")
out=$(realpath -m "$2")
rm -rf "$out"
mkdir -p "$out"
(cd "$out" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out/cpack" >"$out/cpack.log" 2>&1) ||
    { cat "$out/cpack.log"; echo "FAIL: cpack" >&2; exit 1; }
mv "$out"/cpack/*.deb "$out/"
rm -rf "$out/cpack"
ls "$out"/*.deb
