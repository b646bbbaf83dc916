#!/usr/bin/env bash
# Benchmarks: the app beside the floor (a bare GTK window with one web view),
# under a private headless desktop; prints one table. Not part of CI.
# Usage: bench/run.sh [bench.py options: --runs N --latency-runs N --idle-seconds S --json FILE]
#        bench/run.sh --only sway-latency [--runs N]
#   The second form measures press → paste on headless sway instead
#   (bench/sway_latency.py, under tests/wayland/with-sway.sh).
#        bench/run.sh --only gnome-latency [--runs N] [--loading on|off]
#   The same on headless GNOME Shell 43 with the app's extension
#   (bench/gnome_latency.py, under tests/gnome/with-gnome.sh; --loading off: without the
#   loading indicator).
# QB_BUILD_DIR=DIR uses an existing build (with quillbox and quillbox-test).
# Run it on a quiet machine: other work running beside it shows in every figure.
set -euo pipefail
if [[ "${1:-}" == --only && "${2:-}" == sway-latency ]]; then
    shift 2
    ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    BUILD=$(cd "${QB_BUILD_DIR:-$ROOT/build}" && pwd)
    [[ -x "$BUILD/tests/wayland/qb_wl_keys" ]] || cmake --build "$BUILD" -j2 --target quillbox-test qb_wl_keys >&2
    exec "$ROOT/tests/wayland/with-sway.sh" /usr/bin/python3 "$ROOT/bench/sway_latency.py" --build "$BUILD" "$@"
fi
if [[ "${1:-}" == --only && "${2:-}" == gnome-latency ]]; then
    shift 2
    ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    BUILD=$(cd "${QB_BUILD_DIR:-$ROOT/build}" && pwd)
    cmake --build "$BUILD" -j2 --target quillbox-test quillbox gnome_test_extension >&2
    exec "$ROOT/tests/gnome/with-gnome.sh" "$BUILD/tests/gnome/extension:$ROOT/tests/gnome/user-extension" \
        /usr/bin/python3 "$ROOT/bench/gnome_latency.py" --build "$BUILD" "$@"
fi
source "$(dirname "${BASH_SOURCE[0]}")/build.sh"
exec "$ROOT/tests/support/with-desktop.sh" python3 "$ROOT/bench/bench.py" --build "$BUILD" --tools "$TOOLS" "$@"
