#!/usr/bin/env bash
# Benchmarks: the app beside the floor (a bare GTK window with one web view),
# under a private headless desktop; prints one table. Not part of CI.
# Usage: bench/run.sh [bench.py options: --runs N --latency-runs N --idle-seconds S --json FILE]
# QB_BUILD_DIR=DIR uses an existing build (with quillbox and quillbox-test).
# Run it on a quiet machine: other work running beside it shows in every figure.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/build.sh"
exec "$ROOT/tests/support/with-desktop.sh" python3 "$ROOT/bench/bench.py" --build "$BUILD" --tools "$TOOLS" "$@"
