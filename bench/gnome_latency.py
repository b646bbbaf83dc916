#!/usr/bin/env python3
"""Press → paste on headless GNOME Shell 43 with the app's extension: the
user presses Ctrl+Alt+Y (the test user's extension is the keyboard), the
shell hands the press to the app through its extension, the app copies with
the extension's keys, asks the stand-in provider and pastes into a native
GTK 3 Wayland window. Own latency = the press → Ctrl+V in the window, less the
stand-in's handling time: the figure to set beside the X11 one of
`bench/run.sh --only latency`.
Runs inside tests/gnome/with-gnome.sh with the test extension and the user's.
Usage: gnome_latency.py --build DIR [--runs N]"""
import argparse
import statistics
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
from harness import Standin, now_ms, write_app_config  # noqa: E402
from qbapp import App, wait_until  # noqa: E402
from sway_latency import Target, summary  # noqa: E402

APP_ID = "benchtarget-wl"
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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--runs", type=int, default=20)
    args = ap.parse_args()
    build = Path(args.build)
    work = Path(tempfile.mkdtemp(prefix="qb-gnome-bench."))
    standin = Standin(work)
    write_app_config(standin)
    keyboard = Keyboard()
    app = App(build=build, workdir=work)
    target = None
    try:
        app.wait_page("settings")
        time.sleep(3)
        target = Target()
        own, inside = [], []
        for i in range(args.runs + 1):
            target.ask(f"set Hello world {i}")
            wait_until(lambda: app.command("get_target_app")["name"] == APP_ID, timeout=10, what="the target")
            before = len(standin.records())
            app.command_log(clear=True)
            pressed = now_ms()
            keyboard.press(CTRL, ALT, Y)
            ev = target.events_until_changed(15)
            answered = [r for r in standin.records()[before:] if r["path"].endswith(("/translate", "/chat/completions"))]
            if len(answered) != 1 or "ctrl+v" not in ev:
                raise RuntimeError(f"expected one request and a paste: {answered} {ev}")
            total = ev["ctrl+v"] - pressed
            run = total - answered[0]["handling"]
            first = min(float(c["at"]) for c in app.command_log())
            in_app = ev["ctrl+v"] - first - answered[0]["handling"]
            if i > 0:
                own.append(run)
                inside.append(in_app)
                print(f"  {i:2d}: total {total:7.1f}  own {run:6.1f} ms (to the app {first - pressed:.1f}, "
                      f"to copy {ev['ctrl+c'] - pressed:.1f}, in the app {in_app:.1f}, "
                      f"stand-in {answered[0]['handling']:.1f})", flush=True)
            time.sleep(2.3)  # a successful replace keeps the busy flag for 2 s
        print(f"own latency on GNOME Shell 43 (extension): press → Ctrl+V less the provider, {len(own)} runs: "
              f"{summary(own)}; inside the app: {summary(inside)}", flush=True)
    finally:
        if target:
            target.close()
        app.close()
        standin.close()


if __name__ == "__main__":
    main()
