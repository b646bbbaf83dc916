#!/usr/bin/env bash
# Debian's lintian on the .deb: any error or warning fails, unless the
# package's overrides file (packaging/lintian-overrides, shipped in the .deb)
# names it with the reason just above it. An override nothing needs any more
# fails too, so the file stays short and true.
# Usage: test_lintian.sh DEB_DIR OVERRIDES_FILE
set -euo pipefail
deb=$(ls "$1"/quillbox_*.deb)
overrides=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

# Every override has a reason: a comment right above it.
awk '/^#/ { reason = 1; next } /^[[:space:]]*$/ { reason = 0; next }
     { if (!reason) { print "no reason given for: " $0; bad = 1 } }
     END { exit bad }' "$overrides" || fail "$overrides"

lintian --version
# -I: the informational tags too (an unused override is one), shown, not failed on.
set +e
log=$(mktemp)
trap 'rm -f "$log"' EXIT
lintian -I --show-overrides --fail-on error,warning "$deb" | tee "$log"
status=${PIPESTATUS[0]}
set -e
if grep -E '^[EW]: ' "$log"; then fail "lintian reports the errors and warnings above"; fi
((status == 0)) || fail "lintian exited with $status"
if grep -E 'unused-override|mismatched-override' "$log"; then fail "an override matches nothing any more"; fi
echo "OK"
