#!/usr/bin/env bash
# Runs a command inside a private headless GNOME Shell session with the app's
# helper extension enabled. GNOME Shell wants a normal user: as root this
# script makes an unprivileged one (QB_GNOME_USER, default qb-gnome) and runs
# as that user, with temporary HOME and XDG folders, an XDG_RUNTIME_DIR of
# mode 0700, its own D-Bus session, a stand-in system bus where the machine
# has none, and an unlocked gnome-keyring. Exports WAYLAND_DISPLAY, DISPLAY
# (the shell's Xwayland) and QB_GNOME_DIR to the command. Everything it
# starts ends with it; the whole run has a time limit (QB_GNOME_LIMIT s).
# Usage: tests/gnome/with-gnome.sh EXTENSION_DIR[:EXTENSION_DIR...] COMMAND [ARGS...]
# Exit 77: this machine cannot run the suite (says why).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# Stage 1 (root only): the user, a copy of what it must read, the time limit.
if [[ -z "${QB_GNOME_STAGE:-}" ]]; then
    for need in /usr/bin/gnome-shell /usr/bin/dbus-run-session /usr/bin/dbus-daemon; do
        [[ -x $need ]] || { echo "GNOME suite skipped: $need is not installed"; exit 77; }
    done
    [[ $(id -u) -eq 0 ]] || { echo "GNOME suite skipped: it must start as root (it makes its own test user)"; exit 77; }
    user=${QB_GNOME_USER:-qb-gnome}
    id -u "$user" >/dev/null 2>&1 ||
        useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
    root=$(mktemp -d /tmp/qb-gnome.XXXXXX)
    chmod 755 "$root"
    # The checkout may be closed to the user: it runs copies, and every path
    # into the sources or the build, in the arguments and the environment,
    # is turned into the copy's.
    src=$(cd "$here/../.." && pwd)
    # Absolute: every path into it is rewritten below (QB_BUILD_DIR=build would match inside other paths).
    build=$(cd "${QB_BUILD_DIR:-$src/build}" 2>/dev/null && pwd) || build=${QB_BUILD_DIR:-$src/build}
    [[ -n "${QB_BUILD_DIR:-}" ]] && export QB_BUILD_DIR="$build"
    mkdir -p "$root/src/tests" "$root/build/tests/gnome"
    cp -a "$src/tests/support" "$src/tests/e2e" "$src/tests/gnome" "$src/tests/wayland" "$root/src/tests/"
    cp -a "$src/bench" "$root/src/bench"
    for exe in quillbox quillbox-test tests/gnome/gnome_shell_tests tests/gnome/extension; do
        [[ -e "$build/$exe" ]] && mkdir -p "$(dirname "$root/build/$exe")" && cp -a "$build/$exe" "$root/build/$exe"
    done
    chmod -R a+rX "$root"
    mkdir "$root/user"
    chown "$user" "$root/user"
    moved() { local v=${1//$build/$root\/build}; printf '%s' "${v//$src/$root\/src}"; }
    args=()
    for a in "$@"; do args+=("$(moved "$a")"); done
    pass=(PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 QB_GNOME_STAGE=user QB_GNOME_ROOT="$root")
    while IFS='=' read -r name _; do
        [[ "$name" == QB_* && "$name" != QB_GNOME_STAGE && "$name" != QB_GNOME_ROOT ]] && pass+=("$name=$(moved "${!name}")")
        [[ "$name" == PYTHON* ]] && pass+=("$name=$(moved "${!name}")")
    done < <(env)
    status=0
    (cd "$(moved "$PWD")" 2>/dev/null || cd "$root"
     timeout -k 10 "${QB_GNOME_LIMIT:-420}" runuser -u "$user" -- env -i "${pass[@]}" \
        bash "$root/src/tests/gnome/with-gnome.sh" "${args[@]}") || status=$?
    # The user's processes end with its bus; wait for them before the folder goes.
    for _ in $(seq 1 100); do
        [[ -z $(find /proc -maxdepth 1 -name "[0-9]*" -user "$user" 2>/dev/null) ]] && break
        sleep 0.05
    done
    rm -rf "$root"
    exit $status
fi

# Stage 2 (the user): the folders, a system bus where there is none, a private session bus.
if [[ "$QB_GNOME_STAGE" == user ]]; then
    dir=$(mktemp -d "$QB_GNOME_ROOT/user/session.XXXXXX")
    mkdir -p "$dir/home" "$dir/runtime" "$dir/cache" "$dir/data" "$dir/config"
    chmod 700 "$dir/runtime"
    export HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" XDG_CACHE_HOME="$dir/cache" \
           XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" QB_GNOME_DIR="$dir" \
           NO_AT_BRIDGE=1 QB_GNOME_STAGE=bus
    unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
    SYSTEM_BUS_PID=
    if [[ ! -S /run/dbus/system_bus_socket ]]; then
        # GNOME Shell 43 aborts at start without a system bus (its login
        # manager code): an empty one stands in.
        cat >"$dir/system-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$dir/runtime/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
        dbus-daemon --config-file="$dir/system-bus.conf" --nofork --nopidfile >/dev/null 2>&1 &
        SYSTEM_BUS_PID=$!
        export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/runtime/system_bus_socket"
        for _ in $(seq 1 100); do [[ -S "$dir/runtime/system_bus_socket" ]] && break; sleep 0.05; done
    fi
    # The session bus starts what the system offers, except the desktop
    # portal: Debian has no GNOME backend for it, and the one it would start
    # instead (another desktop's) fails again and again while the tests run.
    mkdir -p "$dir/services"
    for f in /usr/share/dbus-1/services/*.service; do
        case "$(basename "$f")" in org.freedesktop.portal.*|org.freedesktop.impl.portal.desktop.*) continue ;; esac
        ln -s "$f" "$dir/services/"
    done
    cat >"$dir/session-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=$dir/runtime</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$dir/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    status=0
    dbus-run-session --config-file="$dir/session-bus.conf" -- bash "$0" "$@" || status=$?
    [[ -n "$SYSTEM_BUS_PID" ]] && kill "$SYSTEM_BUS_PID" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$dir"
    exit $status
fi

# Stage 3: inside the session bus.
IFS=: read -r -a extensions <<<"$1"
shift
mkdir -p "$XDG_DATA_HOME/gnome-shell/extensions"
uuids=()
for extension in "${extensions[@]}"; do
    uuid=$(sed -n 's/.*"uuid": *"\([^"]*\)".*/\1/p' "$extension/metadata.json")
    cp -r "$extension" "$XDG_DATA_HOME/gnome-shell/extensions/$uuid"
    uuids+=("'$uuid'")
done

cleanup() {
    [[ -n "${SHELL_PID:-}" ]] && kill "$SHELL_PID" 2>/dev/null || true
    # What the bus started for the session (dconf, the keyring, portals) ends with it.
    wait 2>/dev/null || true
}
trap cleanup EXIT

# The credential store's keyring, unlocked, before the shell looks for one.
eval "$(printf '%s' "qb-test-password" | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
gsettings set org.gnome.shell disable-user-extensions false
gsettings set org.gnome.shell enabled-extensions "[$(IFS=,; echo "${uuids[*]}")]"
gsettings set org.gnome.desktop.input-sources sources "[('xkb', 'us'), ('xkb', 'ru')]"
# Nothing locks or blanks the screen during the run.
gsettings set org.gnome.desktop.session idle-delay 0
gsettings set org.gnome.desktop.screensaver lock-enabled false
env -i PATH="$PATH" HOME="$HOME" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" XDG_DATA_HOME="$XDG_DATA_HOME" \
    XDG_CONFIG_HOME="$XDG_CONFIG_HOME" XDG_CACHE_HOME="$XDG_CACHE_HOME" LANG=C.UTF-8 \
    DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" ${DBUS_SYSTEM_BUS_ADDRESS:+DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SYSTEM_BUS_ADDRESS"} \
    XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME \
    gnome-shell --headless --wayland --virtual-monitor 1280x800 >"$QB_GNOME_DIR/shell.log" 2>&1 &
SHELL_PID=$!

helper_up() {
    gdbus call --session -d org.gnome.Shell -o /com/lumotranslate/app/ShellHelper \
        -m org.freedesktop.DBus.Properties.Get com.lumotranslate.app.ShellHelper Version >/dev/null 2>&1
}
for _ in $(seq 1 400); do
    helper_up && break
    if ! kill -0 "$SHELL_PID" 2>/dev/null; then
        echo "with-gnome.sh: gnome-shell ended at start:" >&2
        cat "$QB_GNOME_DIR/shell.log" >&2
        exit 1
    fi
    sleep 0.05
done
if ! helper_up; then
    echo "with-gnome.sh: the helper extension did not appear on the bus:" >&2
    tail -n 40 "$QB_GNOME_DIR/shell.log" >&2
    exit 1
fi
sock=$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -name 'wayland-*' ! -name '*.lock' -printf '%f\n' | head -n1)
# Mutter picks a free X display number: read it from its log.
xdisplay=
for _ in $(seq 1 200); do
    xdisplay=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$QB_GNOME_DIR/shell.log" | head -n1)
    [[ -n "$xdisplay" ]] && break
    sleep 0.05
done
# GNOME opens the overview at start; windows shown behind it get no focus.
for _ in $(seq 1 100); do
    gdbus call --session -d org.gnome.Shell -o /org/gnome/Shell -m org.freedesktop.DBus.Properties.Set \
        org.gnome.Shell OverviewActive '<false>' >/dev/null 2>&1 || true
    [[ $(gdbus call --session -d org.gnome.Shell -o /org/gnome/Shell -m org.freedesktop.DBus.Properties.Get \
        org.gnome.Shell OverviewActive 2>/dev/null) == *false* ]] && break
    sleep 0.1
done
export WAYLAND_DISPLAY="$sock" DISPLAY="$xdisplay" XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME \
       QB_GNOME_SHELL_LOG="$QB_GNOME_DIR/shell.log"
# Xwayland lets in the clients that show mutter's cookie.
XAUTHORITY=$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -name '.mutter-Xwaylandauth.*' | head -n1)
export XAUTHORITY
# What the bus starts (gnome-terminal's server) opens its windows on this shell.
dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY XAUTHORITY XDG_SESSION_TYPE XDG_CURRENT_DESKTOP \
    XDG_RUNTIME_DIR HOME
status=0
"$@" || status=$?
if [[ $status != 0 ]]; then
    echo "== gnome-shell log (last lines)"
    tail -n 30 "$QB_GNOME_DIR/shell.log"
fi
exit $status
