#!/usr/bin/env bash
# Sets up, builds and runs every test: the page tests, then the C++ unit and
# display tests inside a private headless desktop (Xvfb, openbox, D-Bus, keyring).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh

echo "== Page tests"
(cd ui && npx tsc --noEmit && npx vitest run --reporter=dot)

echo "== Host tests (headless desktop)"
tests/support/with-desktop.sh ctest --test-dir build --output-on-failure -j2 --timeout 300
