#!/usr/bin/env bash
# Translate Screen Area's figure: press → popup with the recognised original
# for a 600 × 200 area, beside tesseract's command line on the same image.
# Usage: bench/screen_area.sh [--runs N]   (QB_BUILD_DIR: an existing build)
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(cd "${QB_BUILD_DIR:-$ROOT/build}" && pwd)
exec "$ROOT/tests/support/with-desktop.sh" /usr/bin/python3 "$ROOT/bench/screen_area.py" --build "$BUILD" "$@"
