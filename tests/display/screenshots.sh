#!/usr/bin/env bash
# Screenshots of every view in the real app on a headless desktop.
# Usage: tests/display/screenshots.sh [OUT_DIR]   (default: screenshots/ in the repo)
# Uses the test build in $QB_BUILD_DIR (default: build/).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$(realpath -m "${1:-$root/screenshots}")
export QB_BUILD_DIR=$(realpath -m "${QB_BUILD_DIR:-$root/build}")
if [[ ! -x "$QB_BUILD_DIR/quillbox-test" ]]; then
    echo "no test build at $QB_BUILD_DIR/quillbox-test (cmake --build build --target quillbox-test)" >&2
    exit 1
fi
exec "$root/tests/support/with-desktop.sh" python3 "$here/screenshots.py" "$out"
