#!/usr/bin/env bash
# Runs test_offline in a network namespace of its own with only loopback up.
# The private desktop is made inside it: the sockets of a desktop outside
# (abstract X11 and D-Bus sockets) belong to the other namespace.
# Needs root or unprivileged user namespaces; otherwise it exits 77 (skipped).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
if unshare -n true 2>/dev/null; then
    ns=(unshare -n)
elif unshare -rn true 2>/dev/null; then
    ns=(unshare -rn)
else
    echo "offline_netns.sh: cannot make a network namespace here (needs root or user namespaces)" >&2
    exit 77
fi
export QB_BUILD_DIR="$(cd "${QB_BUILD_DIR:-$root/build}" && pwd)"
export QB_TEXT_WINDOW="${QB_TEXT_WINDOW:-$QB_BUILD_DIR/tests/support/qb_text_window}"
export PYTHONPATH="$root/tests/support${PYTHONPATH:+:$PYTHONPATH}" PYTHONDONTWRITEBYTECODE=1 QB_OFFLINE_NETNS=1
cd "$here"
exec env -u QB_INSIDE_BUS -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u WAYLAND_DISPLAY "${ns[@]}" -- \
    sh -c 'ip link set lo up && exec "$@"' sh \
    "$root/tests/support/with-desktop.sh" /usr/bin/python3 -m unittest -v "${@:-test_offline}"
