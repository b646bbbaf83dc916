#!/usr/bin/env bash
# Runs a command inside a private headless desktop: temporary HOME and XDG
# folders, Xvfb, openbox, a private D-Bus session and an unlocked gnome-keyring.
# Usage: tests/support/with-desktop.sh [--no-keyring] [--user-home] COMMAND [ARGS...]
#   --no-keyring  no Secret Service on the private bus
#   --user-home   keep the caller's HOME and XDG folders (running the app for real)
# Exports DISPLAY, HOME, XDG_* and QB_DESKTOP_DIR to the command.
set -euo pipefail

keyring=1
user_home=0
while [[ "${1:-}" == --* ]]; do
    case "$1" in
        --no-keyring) keyring=0 ;;
        --user-home) user_home=1 ;;
        *) echo "with-desktop.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done

if [[ -z "${QB_INSIDE_BUS:-}" ]]; then
    root=$(mktemp -d /tmp/qb-desktop.XXXXXX)
    if [[ $user_home == 0 ]]; then
        mkdir -p "$root/home" "$root/runtime" "$root/cache" "$root/data" "$root/config"
        chmod 700 "$root/runtime"
        export HOME="$root/home" XDG_RUNTIME_DIR="$root/runtime" XDG_CACHE_HOME="$root/cache" \
               XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config"
        # No desktop portal on this bus (WebKit asks it for settings): the
        # installed one would mount its document folder in the runtime folder
        # and outlive the bus, and its KDE backend aborts without Wayland. The
        # bus reads the user's service folder first.
        mkdir -p "$root/data/dbus-1/services"
        for name in org.freedesktop.portal.Desktop org.freedesktop.portal.Documents; do
            printf '[D-BUS Service]\nName=%s\nExec=/bin/false\n' "$name" >"$root/data/dbus-1/services/$name.service"
        done
    fi
    export QB_DESKTOP_DIR="$root" NO_AT_BRIDGE=1 QB_INSIDE_BUS=1 QB_KEYRING=$keyring
    unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
    status=0
    dbus-run-session -- "$0" "$@" || status=$?
    rm -rf "$root"
    exit $status
fi

# Inside the private bus from here on.
cleanup() {
    [[ -n "${OB_PID:-}" ]] && kill "$OB_PID" 2>/dev/null || true
    [[ -n "${XVFB_PID:-}" ]] && kill "$XVFB_PID" 2>/dev/null || true
    wait 2>/dev/null || true
}
trap cleanup EXIT

exec 3>"$QB_DESKTOP_DIR/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$QB_DESKTOP_DIR/xvfb.log" 2>&1 &
XVFB_PID=$!
exec 3>&-
for _ in $(seq 1 100); do
    [[ -s "$QB_DESKTOP_DIR/display" ]] && break
    sleep 0.05
done
export DISPLAY=":$(head -n1 "$QB_DESKTOP_DIR/display")"

openbox --sm-disable >"$QB_DESKTOP_DIR/openbox.log" 2>&1 &
OB_PID=$!
for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
done

if [[ "$QB_KEYRING" == 1 ]]; then
    eval "$(printf '%s' "qb-test-password" | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
    export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true
fi

"$@"
