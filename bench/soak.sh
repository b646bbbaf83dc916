#!/usr/bin/env bash
# Soak run: the shipped app with a flow every ten seconds against the stand-in,
# the process tree's descriptors, threads, processes and memory sampled every
# minute; says at the end whether they stayed flat. Not part of CI.
# Usage: bench/soak.sh [DURATION_SECONDS]   (one hour by default)
#        bench/soak.sh --streamed-popups N [--answer-words W]
#   The second form runs N popup flows whose answers stream as long texts
#   (W pieces of 16 bytes; 500 by default) and reports the host's memory
#   before and after.
# QB_BUILD_DIR=DIR uses an existing build (with quillbox).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/build.sh"
if [[ "${1:-}" == --streamed-popups ]]; then
    exec "$ROOT/tests/support/with-desktop.sh" python3 "$ROOT/bench/soak.py" --build "$BUILD" "$@"
fi
duration=${1:-3600}
exec "$ROOT/tests/support/with-desktop.sh" python3 "$ROOT/bench/soak.py" --build "$BUILD" --tools "$TOOLS" \
    --duration "$duration"
