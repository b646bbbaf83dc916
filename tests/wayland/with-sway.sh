#!/usr/bin/env bash
# Runs a command inside a private headless sway session: sway refuses root,
# so as root it first creates an unprivileged user (QB_SWAY_USER, default
# qb-sway) and runs as that user, with temporary HOME and XDG folders, an
# XDG_RUNTIME_DIR of mode 0700, its own D-Bus session and an unlocked
# gnome-keyring. Exports WAYLAND_DISPLAY, SWAYSOCK and QB_SWAY_DIR to the
# command; DISPLAY is unset. Ends sway and removes the folders at the end.
# Usage: tests/wayland/with-sway.sh COMMAND [ARGS...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# Stage 1 (root only): the unprivileged user, and files it can read.
if [[ -z "${QB_SWAY_STAGE:-}" && $(id -u) -eq 0 ]]; then
    user=${QB_SWAY_USER:-qb-sway}
    id -u "$user" >/dev/null 2>&1 ||
        useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
    root=$(mktemp -d /tmp/qb-sway.XXXXXX)
    chown "$user" "$root"
    chmod 755 "$root"
    status=0
    # The user must read the sources' test files and the build (a checkout
    # under /root is closed to it): otherwise it runs copies, and every path
    # into either, in the arguments, the environment and the working
    # folder, is turned into the copy's.
    src=$(cd "$here/../.." && pwd)
    build=${QB_BUILD_DIR:-$src/build}
    script="$here/with-sway.sh"
    args=("$@")
    workdir=$PWD
    if [[ -n "${QB_SWAY_COPY:-}" ]] ||
       ! runuser -u "$user" -- test -r "$script" -a -r "$src/tests/support/qbapp.py" -a -x "$build"; then
        copy="$root/copy"
        mkdir -p "$copy/src/tests" "$copy/build/tests/wayland"
        cp -a "$src/tests/support" "$src/tests/e2e" "$src/tests/wayland" "$copy/src/tests/"
        for exe in quillbox quillbox-test tests/wayland/wayland_sway_tests tests/wayland/qb_wl_keys; do
            [[ -e "$build/$exe" ]] && cp -a "$build/$exe" "$copy/build/$exe"
        done
        chmod -R a+rX "$copy"
        moved() { local v=${1//$build/$copy\/build}; printf '%s' "${v//$src/$copy\/src}"; }
        for i in "${!args[@]}"; do args[$i]=$(moved "${args[$i]}"); done
        workdir=$(moved "$workdir")
        script="$copy/src/tests/wayland/with-sway.sh"
        while IFS='=' read -r name _; do
            [[ "$name" == QB_* || "$name" == PYTHON* ]] && export "$name=$(moved "${!name}")"
        done < <(env)
    fi
    pass=(PATH="$PATH" LANG="${LANG:-C.UTF-8}" QB_SWAY_STAGE=user QB_SWAY_ROOT="$root")
    while IFS='=' read -r name _; do
        [[ "$name" == QB_* && "$name" != QB_SWAY_* ]] && pass+=("$name=${!name}")
        [[ "$name" == PYTHON* ]] && pass+=("$name=${!name}")
    done < <(env)
    (cd "$workdir" && runuser -u "$user" -- env -i "${pass[@]}" bash "$script" "${args[@]}") || status=$?
    rm -rf "$root"
    exit $status
fi

# Stage 2: the user's folders, then a private bus.
if [[ "${QB_SWAY_STAGE:-}" != bus ]]; then
    own_root=0
    if [[ -z "${QB_SWAY_ROOT:-}" ]]; then
        QB_SWAY_ROOT=$(mktemp -d /tmp/qb-sway.XXXXXX)
        own_root=1
    fi
    dir=$(mktemp -d "$QB_SWAY_ROOT/session.XXXXXX")
    mkdir -p "$dir/home" "$dir/runtime" "$dir/cache" "$dir/data" "$dir/config"
    chmod 700 "$dir/runtime"
    export HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" XDG_CACHE_HOME="$dir/cache" \
           XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" QB_SWAY_DIR="$dir" \
           NO_AT_BRIDGE=1 QB_SWAY_STAGE=bus
    unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY SWAYSOCK
    status=0
    dbus-run-session -- bash "$0" "$@" || status=$?
    rm -rf "$dir"
    [[ $own_root == 1 ]] && rm -rf "$QB_SWAY_ROOT"
    exit $status
fi

# Stage 3: inside the bus.
cleanup() {
    [[ -n "${SWAY_PID:-}" ]] && kill "$SWAY_PID" 2>/dev/null || true
    wait 2>/dev/null || true
}
trap cleanup EXIT

cat >"$QB_SWAY_DIR/sway.conf" <<'CONF'
output HEADLESS-1 resolution 1280x800
# New windows take the focus, as on a desktop.
focus_on_window_activation focus
CONF
WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    sway -c "$QB_SWAY_DIR/sway.conf" >"$QB_SWAY_DIR/sway.log" 2>&1 &
SWAY_PID=$!
for _ in $(seq 1 200); do
    sock=$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -name 'wayland-*' ! -name '*.lock' -printf '%f\n' 2>/dev/null | head -n1)
    ipc=$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -name 'sway-ipc.*.sock' 2>/dev/null | head -n1)
    [[ -n "$sock" && -n "$ipc" ]] && break
    if ! kill -0 "$SWAY_PID" 2>/dev/null; then
        echo "with-sway.sh: sway ended at start:" >&2
        cat "$QB_SWAY_DIR/sway.log" >&2
        exit 1
    fi
    sleep 0.05
done
if [[ -z "${sock:-}" || -z "${ipc:-}" ]]; then
    echo "with-sway.sh: sway did not make its sockets" >&2
    exit 1
fi
export WAYLAND_DISPLAY="$sock" SWAYSOCK="$ipc" XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway
eval "$(printf '%s' "qb-test-password" | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
"$@"
