#!/usr/bin/env python3
"""Press → paste on headless GNOME Shell 43 with the app's extension: the
user presses Ctrl+Alt+Y (the test user's extension is the keyboard), the
shell hands the press to the app through its extension, the app copies with
the extension's keys, asks the stand-in provider and pastes into a native
GTK 3 Wayland window. Own latency = the press → Ctrl+V in the window, less the
stand-in's handling time: the figure to set beside the X11 one of
`bench/run.sh --only latency`.
Runs inside tests/gnome/with-gnome.sh with the test extension and the user's.
Usage: gnome_latency.py --build DIR [--runs N] [--loading on|off]"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from gi.repository import Gio, GLib

BENCH = Path(__file__).resolve().parent
ROOT = BENCH.parent
sys.path.insert(0, str(ROOT / "tests" / "support"))
sys.path.insert(0, str(BENCH))
from harness import Standin, write_app_config  # noqa: E402
from qbapp import App, wait_until  # noqa: E402
from press_latency import APP_ID, Target, measure  # noqa: E402

CTRL, ALT, Y = 29, 56, 21


class Keyboard:
    """The user's keys, on one bus connection (no process start per key)."""

    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def key(self, code, down):
        self.bus.call_sync("org.gnome.Shell", "/com/lumotranslate/test/User", "com.lumotranslate.test.User", "Key",
                           GLib.Variant("(ub)", (code, down)), None, Gio.DBusCallFlags.NONE, 5000, None)

    def press(self, *codes):
        for c in codes:
            self.key(c, True)
        for c in reversed(codes):
            self.key(c, False)

    def activate(self, wm_class):
        """The user's click on a window: the shell focuses it."""
        self.bus.call_sync("org.gnome.Shell", "/com/lumotranslate/test/User", "com.lumotranslate.test.User", "Activate",
                           GLib.Variant("(s)", (wm_class,)), None, Gio.DBusCallFlags.NONE, 5000, None)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--runs", type=int, default=20)
    ap.add_argument("--loading", choices=("on", "off"), default="on",
                    help="the loading indicator (on by default): on GNOME a window the shell focuses when shown")
    args = ap.parse_args()
    build = Path(args.build)
    work = Path(tempfile.mkdtemp(prefix="qb-gnome-bench."))
    standin = Standin(work)
    write_app_config(standin)
    if args.loading == "off":
        settings = Path(os.environ["XDG_DATA_HOME"]) / "com.lumotranslate.app" / "settings.json"
        settings.parent.mkdir(parents=True, exist_ok=True)
        settings.write_text(json.dumps({"settings": {"provider": "builtin", "loadingEnabled": False}}))
    keyboard = Keyboard()
    app = App(build=build, workdir=work)
    target = None
    try:
        app.wait_page("settings")
        time.sleep(3)
        target = Target()
        try:
            def focus():
                keyboard.activate(APP_ID)
                wait_until(lambda: target.ask("focused") == "yes", timeout=10, what="the target focused")

            measure(f"on GNOME Shell 43 (extension), loading indicator {args.loading}", args.runs, app, target, standin,
                    lambda: keyboard.press(CTRL, ALT, Y), focus, lost_ok=True)
        except (TimeoutError, RuntimeError):
            # What the app did instead: the run's folder goes with the session.
            print("target:", target.ask("text"), "selected:", target.ask("selected"), "focused:", target.ask("focused"), file=sys.stderr)
            print("== the app's log (last lines)\n" + "\n".join(app.log_text().splitlines()[-40:]), file=sys.stderr)
            console = app.js("settings", "return [...document.querySelectorAll('.console-line')].map(e => e.textContent)")
            print("== the app's console\n" + "\n".join(console[-30:]), file=sys.stderr)
            print("== host commands\n" + "\n".join(f"{c['at']} {c['name']} {c['args']}" for c in app.command_log()),
                  file=sys.stderr)
            raise
    finally:
        if target:
            target.close()
        app.close()
        standin.close()


if __name__ == "__main__":
    main()
