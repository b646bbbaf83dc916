#!/usr/bin/env bash
# Runs the end-to-end tests on a private headless desktop. Builds nothing: the
# app and the target window come from QB_BUILD_DIR (default build/).
# Usage: tests/e2e/run.sh [unittest arguments, e.g. test_flows or test_flows.Replace]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
export QB_BUILD_DIR="$(cd "${QB_BUILD_DIR:-$root/build}" && pwd)"
export QB_TEXT_WINDOW="${QB_TEXT_WINDOW:-$QB_BUILD_DIR/tests/support/qb_text_window}"
for f in "$QB_BUILD_DIR/quillbox-test" "$QB_TEXT_WINDOW"; do
    [[ -x "$f" ]] || { echo "missing $f: build first (scripts/build.sh)" >&2; exit 2; }
done
export PYTHONPATH="$root/tests/support${PYTHONPATH:+:$PYTHONPATH}" PYTHONDONTWRITEBYTECODE=1
cd "$here"
if [[ $# -eq 0 ]]; then
    set -- discover -v -p 'test_*.py'
else
    set -- -v "$@"
fi
exec "$root/tests/support/with-desktop.sh" /usr/bin/python3 -m unittest "$@"
