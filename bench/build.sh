# Sourced by run.sh and soak.sh: builds the app (unless QB_BUILD_DIR names a
# build that has it) and the benchmark helpers, installs the peers; sets BUILD
# and TOOLS.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$ROOT/bench/peers.sh"
if [[ -n "${QB_BUILD_DIR:-}" ]]; then
    BUILD=$(cd "$QB_BUILD_DIR" && pwd)
else
    BUILD="$ROOT/build-bench"
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$BUILD" -j2 --target quillbox quillbox-app quillbox-test qb_text_window >&2
fi
for exe in quillbox quillbox-app quillbox-test tests/support/qb_text_window; do
    [[ -x "$BUILD/$exe" ]] || { echo "no $BUILD/$exe (build with tests on)" >&2; exit 1; }
done
TOOLS="$BUILD/bench-tools"
cmake -S "$ROOT/bench" -B "$TOOLS" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$TOOLS" -j2 >&2
