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
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

BENCH = Path(__file__).resolve().parent
ROOT = BENCH.parent
sys.path.insert(0, str(ROOT / "tests" / "support"))
sys.path.insert(0, str(BENCH))
from harness import Standin, now_ms, write_app_config  # noqa: E402
from qbapp import App, wait_until  # noqa: E402

APP_ID = "benchtarget-wl"


class Target:
    """wl_text_window.py with its events stamped."""

    def __init__(self):
        self.proc = subprocess.Popen([sys.executable, str(ROOT / "tests" / "wayland" / "wl_text_window.py"), APP_ID,
                                      "Hello world", "stamp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.proc.stdout.readline().strip() != "ready":
            raise RuntimeError("the target window did not start")

    def ask(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        while True:
            answer = self.proc.stdout.readline().strip()
            if not answer.startswith("@"):
                return answer

    def events_until_changed(self, timeout):
        events = {}
        deadline = time.monotonic() + timeout
        while "changed" not in events:
            if time.monotonic() > deadline:
                raise TimeoutError(f"nothing pasted: {events}")
            parts = self.proc.stdout.readline().split()
            if parts and parts[0] == "@key":
                events.setdefault(parts[1], float(parts[2]))
            elif parts and parts[0] == "@changed":
                events["changed"] = float(parts[1])
        return events

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)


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


def summary(values):
    values = sorted(values)
    p95 = values[min(len(values) - 1, int(round(0.95 * (len(values) - 1))))]
    return f"median {statistics.median(values):.1f} ms, 95th percentile {p95:.1f} ms"


def series(binding, runs, build, app, target, standin):
    if True:
        own, inside = [], []
        for i in range(runs + 1):
            target.ask(f"set Hello world {i}")
            # A window just mapped may not be in sway's tree yet.
            wait_until(lambda: subprocess.run(["swaymsg", f'[app_id="{APP_ID}"] focus'], capture_output=True,
                                              timeout=10).returncode == 0, timeout=10, what="the target focused")
            wait_until(lambda: app.command("get_target_app")["name"] == APP_ID, timeout=10, what="the target")
            before = len(standin.records())
            app.command_log(clear=True)
            pressed = now_ms()
            subprocess.Popen(binding_argv(binding, build), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            ev = target.events_until_changed(15)
            answered = [r for r in standin.records()[before:] if r["path"].endswith(("/translate", "/chat/completions"))]
            if len(answered) != 1 or "ctrl+v" not in ev:
                raise RuntimeError(f"expected one request and a paste: {answered} {ev}")
            total = ev["ctrl+v"] - pressed
            run = total - answered[0]["handling"]
            first = min(float(c["at"]) for c in app.command_log())
            in_app = ev["ctrl+v"] - first - answered[0]["handling"]
            if i > 0:  # the first run warms the page's code paths up
                own.append(run)
                inside.append(in_app)
                print(f"  {binding} {i:2d}: total {total:7.1f}  own {run:6.1f} ms (to the app {first - pressed:.1f}, "
                      f"to copy {ev['ctrl+c'] - pressed:.1f}, in the app {in_app:.1f}, "
                      f"stand-in {answered[0]['handling']:.1f})", flush=True)
            time.sleep(2.3)  # a successful replace keeps the busy flag for 2 s
        print(f"own latency on sway, binding by {binding}: press → Ctrl+V less the provider, {len(own)} runs: "
              f"{summary(own)}; inside the app: {summary(inside)}", flush=True)


if __name__ == "__main__":
    main()
