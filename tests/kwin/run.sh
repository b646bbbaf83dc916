#!/usr/bin/env bash
# Runs the KWin suite: as root it makes an unprivileged user (KWin and the
# portals want a normal session), copies what that user must read into a
# temporary folder, and starts a private D-Bus session with KWin on a virtual
# output, the real portals and the tests in it. Everything it starts ends
# with it; the whole run has a time limit.
# Usage: run.sh KWIN_TESTS FAKE_KEY TEXT_WINDOW_PY
# Exit 77: this machine cannot run the suite (says why).
set -euo pipefail

USER_NAME=qbkwin
LIMIT=240

if [[ "${1:-}" == --inside ]]; then
    # In the test user's private bus from here on.
    dir=$2
    cd "$dir"
    export XDG_CURRENT_DESKTOP=KDE QT_QPA_PLATFORM=wayland KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 NO_AT_BRIDGE=1
    bus_pids() {
        # The processes on this bus (the portals and what they started), not this script.
        local names
        names=$(gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
                -m org.freedesktop.DBus.ListNames 2>/dev/null | grep -o "':[0-9.]*'" | tr -d "'") || true
        for n in $names; do
            gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
                -m org.freedesktop.DBus.GetConnectionUnixProcessID "$n" 2>/dev/null | sed -n 's/.*uint32 \([0-9]*\).*/\1/p'
        done | sort -u | grep -vx "$$" || true
    }
    cleanup() {
        local pids
        pids=$(bus_pids)
        [[ -n "${KWIN_PID:-}" ]] && kill "$KWIN_PID" 2>/dev/null || true
        for p in $pids; do kill "$p" 2>/dev/null || true; done
        wait 2>/dev/null || true
        # Not our children: wait (a while) until they are gone.
        for p in $pids; do
            for _ in $(seq 1 100); do kill -0 "$p" 2>/dev/null || break; sleep 0.05; done
        done
    }
    trap cleanup EXIT
    bin/kwin_wayland --virtual --socket qb-kwin --width 1024 --height 768 >kwin.log 2>&1 &
    KWIN_PID=$!
    for _ in $(seq 1 200); do [[ -S "$XDG_RUNTIME_DIR/qb-kwin" ]] && break; sleep 0.05; done
    export WAYLAND_DISPLAY=qb-kwin
    for _ in $(seq 1 200); do
        gdbus introspect --session -d org.kde.KWin -o /Scripting >/dev/null 2>&1 && break
        sleep 0.05
    done
    # The portals take the desktop and the display from the activation environment.
    dbus-update-activation-environment XDG_CURRENT_DESKTOP WAYLAND_DISPLAY QT_QPA_PLATFORM XDG_RUNTIME_DIR HOME
    export QB_FAKE_KEY="$dir/bin/qb_fake_key" QB_TEXT_WINDOW="$dir/bin/text_window.py"
    status=0
    # Without an application identifier the shortcuts portal binds nothing:
    # that test runs as a sandboxed app would, with an identity file.
    bin/kwin_tests --gtest_filter='-*ARealKeyPress*' || status=$?
    # The root is a fresh tmpfs holding the host's top-level entries, so the
    # identity file can be added without touching the host's /.
    root=()
    for entry in /*; do
        if [[ -L $entry ]]; then root+=(--symlink "$(readlink "$entry")" "$entry")
        elif [[ $entry == /dev ]]; then root+=(--dev-bind /dev /dev)
        elif [[ $entry == /proc ]]; then root+=(--bind /proc /proc)
        elif [[ -d $entry ]]; then root+=(--bind "$entry" "$entry")
        fi
    done
    bwrap --tmpfs / "${root[@]}" --ro-bind "$dir/flatpak-info" /.flatpak-info --chdir "$dir" -- \
        bin/kwin_tests --gtest_filter='*ARealKeyPress*' || status=$?
    if [[ $status != 0 ]]; then
        echo "== KWin log"
        tail -n 40 kwin.log
    fi
    exit $status
fi

tests=$1 fake_key=$2 text_window=$3
if [[ $(id -u) != 0 ]]; then echo "KWin suite skipped: it must start as root (it makes its own test user)"; exit 77; fi
for need in /usr/bin/kwin_wayland /usr/libexec/xdg-desktop-portal /usr/bin/bwrap /usr/bin/dbus-run-session; do
    [[ -x $need ]] || { echo "KWin suite skipped: $need is not installed"; exit 77; }
done
id "$USER_NAME" >/dev/null 2>&1 || useradd --system --no-create-home --home-dir /nonexistent \
    --shell /usr/sbin/nologin "$USER_NAME"

dir=$(mktemp -d /tmp/qb-kwin.XXXXXX)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/bin" "$dir/home" "$dir/runtime"
# KWin's file capability is refused here; a copy has none and keeps the name KWin expects.
cp /usr/bin/kwin_wayland "$dir/bin/kwin_wayland"
cp "$tests" "$dir/bin/kwin_tests"
cp "$fake_key" "$dir/bin/qb_fake_key"
cp "$text_window" "$dir/bin/text_window.py"
cp "$0" "$dir/bin/run.sh"
printf '[Application]\nname=com.lumotranslate.app\n\n[Instance]\ninstance-id=1\n' >"$dir/flatpak-info"
chown -R "$USER_NAME:" "$dir"
chmod 755 "$dir"
chmod 700 "$dir/runtime"

status=0
timeout -k 10 "$LIMIT" runuser -u "$USER_NAME" -- env -i PATH=/usr/bin:/bin HOME="$dir/home" \
    XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$dir/home/.config" XDG_DATA_HOME="$dir/home/.local/share" \
    XDG_CACHE_HOME="$dir/home/.cache" LANG=C.UTF-8 \
    dbus-run-session -- bash "$dir/bin/run.sh" --inside "$dir" || status=$?
# dbus-run-session ends its bus daemon as it returns; let it go before the folder does.
for _ in $(seq 1 100); do
    [[ -z $(find /proc -maxdepth 1 -name "[0-9]*" -user "$USER_NAME" 2>/dev/null) ]] && break
    sleep 0.05
done
exit $status
