#!/usr/bin/env python3
"""Press → paste on headless sway: a sway binding runs `quillbox --translate`
(the command line reaching the running instance), the app copies with the
virtual keyboard, asks the stand-in provider and pastes into a native GTK 3
window. Own latency = the binding's press → Ctrl+V in the window, less the
stand-in's handling time: the figure to set beside the X11 one of
`bench/run.sh --only latency`. Two bindings are measured: the command line
(`quillbox --translate`: a process start, most of the time) and the same
action asked over D-Bus with `gdbus` (org.freedesktop.Application), and for
each the part inside the app (its first host command → Ctrl+V).
Runs inside tests/wayland/with-sway.sh.
Usage: sway_latency.py --build DIR [--runs N]"""
import argparse
import subprocess
import sys
import tempfile
import time
from pathlib import Path

BENCH = Path(__file__).resolve().parent
ROOT = BENCH.parent
sys.path.insert(0, str(ROOT / "tests" / "support"))
sys.path.insert(0, str(BENCH))
from harness import Standin, write_app_config  # noqa: E402
from qbapp import App, wait_until  # noqa: E402
from press_latency import APP_ID, Target, measure  # noqa: E402

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--runs", type=int, default=20)
    args = ap.parse_args()
    build = Path(args.build)
    work = Path(tempfile.mkdtemp(prefix="qb-sway-bench."))
    standin = Standin(work)
    write_app_config(standin)
    # The seat's keyboard, as a desktop has one (a headless seat has none).
    keyboard = subprocess.Popen([str(build / "tests" / "wayland" / "qb_wl_keys")], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, text=True)
    assert keyboard.stdout.readline().strip() == "ready"
    app = App(build=build, workdir=work)
    target = None
    try:
        app.wait_page("settings")
        time.sleep(3)
        target = Target()
        for binding in ("command", "gdbus"):
            series(binding, args.runs, build, app, target, standin)
    finally:
        if target:
            target.close()
        app.close()
        keyboard.stdin.close()
        keyboard.wait(timeout=10)
        standin.close()


def binding_argv(binding, build):
    if binding == "command":
        return [str(build / "quillbox"), "--translate"]
    return ["gdbus", "call", "--session", "--dest", "com.lumotranslate.app", "--object-path", "/com/lumotranslate/app",
            "--method", "org.freedesktop.Application.ActivateAction", "translate", "[]", "{}"]


def series(binding, runs, build, app, target, standin):
    def focus():
        # A window just mapped may not be in sway's tree yet.
        wait_until(lambda: subprocess.run(["swaymsg", f'[app_id="{APP_ID}"] focus'], capture_output=True,
                                          timeout=10).returncode == 0, timeout=10, what="the target focused")

    def press():
        subprocess.Popen(binding_argv(binding, build), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    measure(f"on sway, binding by {binding}", runs, app, target, standin, press, focus, tag=f"{binding} ")


if __name__ == "__main__":
    main()
