#!/usr/bin/env bash
# Sets up, builds and starts LumoTranslate on the user's X11 display. With no
# display it starts a virtual one, says so, and saves a screenshot of the
# settings window to screenshots/settings-window.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh

if [[ -n "${DISPLAY:-}" ]] && xdpyinfo >/dev/null 2>&1; then
    exec build/quillbox
fi

if [[ -z "${QB_RUN_INSIDE_BUS:-}" ]]; then
    echo "No X11 display found: starting LumoTranslate on a virtual display (Xvfb)."
    export QB_RUN_INSIDE_BUS=1 NO_AT_BRIDGE=1
    unset DBUS_SESSION_BUS_ADDRESS
    exec dbus-run-session -- "$0" "$@"
fi

work=$(mktemp -d /tmp/lumotranslate-run.XXXXXX)
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 1 100); do [[ -s "$work/display" ]] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
for _ in $(seq 1 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.05; done
echo "Virtual display $DISPLAY is up. No secret service runs on it: API keys cannot be stored in this mode."

build/quillbox &
app=$!
trap 'kill $app $wm $xvfb 2>/dev/null || true' EXIT

mkdir -p screenshots
for _ in $(seq 1 100); do
    win=$(xdotool search --onlyvisible --name '^LumoTranslate$' 2>/dev/null | head -n1 || true)
    [[ -n "$win" ]] && break
    sleep 0.1
done
if [[ -n "${win:-}" ]]; then
    sleep 2  # let the page paint
    import -window "$win" screenshots/settings-window.png
    echo "Screenshot of the settings window: screenshots/settings-window.png"
else
    echo "The settings window did not appear." >&2
fi
echo "LumoTranslate is running on $DISPLAY (pid $app). Press Ctrl+C to stop."
wait $app
