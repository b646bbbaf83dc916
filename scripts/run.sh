#!/usr/bin/env bash
# Sets up, builds and starts LumoTranslate on the user's X11 display. With no
# display it starts a virtual one (the tests' headless desktop, with the
# user's own folders), says so, and saves a screenshot of the settings window
# to screenshots/settings-window.png.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ -z "${QB_RUN_ON_VIRTUAL_DISPLAY:-}" ]]; then
    scripts/setup.sh
    scripts/build.sh
    if [[ -n "${DISPLAY:-}" ]] && xdpyinfo >/dev/null 2>&1; then
        exec build/quillbox
    fi
    echo "No X11 display found: starting LumoTranslate on a virtual display (Xvfb)."
    export QB_RUN_ON_VIRTUAL_DISPLAY=1
    exec tests/support/with-desktop.sh --no-keyring --user-home "$0" "$@"
fi

# On the virtual display from here on.
echo "Virtual display $DISPLAY is up. No secret service runs on it: API keys cannot be stored in this mode."
build/quillbox &
app=$!
trap 'kill $app 2>/dev/null || true' EXIT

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
