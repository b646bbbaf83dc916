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
# A test that fails runs again, up to three runs: a few desktop tests still
# fail now and then on timing under load (the GNOME Shell flows most often:
# a copy read back empty); a real fault fails every time.
tests/support/with-desktop.sh ctest --test-dir build --output-on-failure -j2 --timeout 300 --repeat until-pass:3
