#!/usr/bin/env bash
# Soak run: the shipped app with a flow every ten seconds against the stand-in,
# the process tree's descriptors, threads, processes and memory sampled every
# minute; says at the end whether they stayed flat. Not part of CI.
# Usage: bench/soak.sh [DURATION_SECONDS]   (one hour by default)
# QB_BUILD_DIR=DIR uses an existing build (with quillbox).
set -euo pipefail
duration=${1:-3600}
source "$(dirname "${BASH_SOURCE[0]}")/build.sh"
exec "$ROOT/tests/support/with-desktop.sh" python3 "$ROOT/bench/soak.py" --build "$BUILD" --tools "$TOOLS" \
    --duration "$duration"
