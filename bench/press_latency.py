"""Press → paste on a Wayland desktop, shared by the sway and GNOME Shell
latency runs: a native GTK 3 window (wl_text_window.py) reports its key
events stamped; each run sets its text, starts a flow and reads the time of
the Ctrl+V. Own latency = press → Ctrl+V less the stand-in's handling time;
inside the app = the app's first host command → Ctrl+V, less the same."""
import queue
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

from harness import now_ms
from qbapp import wait_until

ROOT = Path(__file__).resolve().parent.parent
APP_ID = "benchtarget-wl"


class Target:
    """wl_text_window.py with its events stamped."""

    def __init__(self):
        self.proc = subprocess.Popen([sys.executable, str(ROOT / "tests" / "wayland" / "wl_text_window.py"), APP_ID,
                                      "Hello world", "stamp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        # Read on a thread of its own: a paste that never comes ends in a
        # timeout, not in a read that waits for ever.
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        if self._line(30).strip() != "ready":
            raise RuntimeError("the target window did not start")

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line)
        self.lines.put("")

    def _line(self, timeout):
        try:
            return self.lines.get(timeout=max(0.0, timeout))
        except queue.Empty:
            raise TimeoutError("the target window said nothing") from None

    def ask(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        while True:
            answer = self._line(10).strip()
            if not answer.startswith("@"):
                return answer

    def events_until_changed(self, timeout):
        events = {}
        deadline = time.monotonic() + timeout
        while "changed" not in events:
            try:
                parts = self._line(deadline - time.monotonic()).split()
            except TimeoutError:
                raise TimeoutError(f"nothing pasted: {events}") from None
            if parts and parts[0] == "@key":
                events.setdefault(parts[1], float(parts[2]))
            elif parts and parts[0] == "@changed":
                events["changed"] = float(parts[1])
        return events

    def drain(self):
        """Forgets what a flow without a paste left behind."""
        while not self.lines.empty():
            self.lines.get_nowait()

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)


def summary(values):
    values = sorted(values)
    p95 = values[min(len(values) - 1, int(round(0.95 * (len(values) - 1))))]
    return f"median {statistics.median(values):.1f} ms, 95th percentile {p95:.1f} ms"


def measure(what, runs, app, target, standin, press, focus=lambda: None, tag="", lost_ok=False):
    """`runs` flows after one that warms the page's code paths up; `press` starts each,
    `focus` puts the target in front before its text is selected. Prints each run and the summary.
    `lost_ok`: a flow that pastes nothing is counted and said, not the end of the run."""
    own, inside, lost = [], [], []
    for i in range(runs + 1):
        # Selected while the window has the focus, as a user selects: a GTK 3
        # text view that selects while unfocused cannot take PRIMARY on GNOME,
        # and when the focus comes the shell's PRIMARY of another client
        # reaches it and clears its selection (a copy then copies nothing).
        focus()
        target.drain()
        target.ask(f"set Hello world {i}")
        wait_until(lambda: app.command("get_target_app")["name"] == APP_ID, timeout=10, what="the target")
        before = len(standin.records())
        app.command_log(clear=True)
        pressed = now_ms()
        press()
        try:
            ev = target.events_until_changed(15)
        except TimeoutError as e:
            if not lost_ok:
                raise
            lost.append(i)
            print(f"  {tag}{i:2d}: no paste ({e}); the app: "
                  f"{' '.join(c['name'] for c in app.command_log())}", flush=True)
            time.sleep(2.3)
            continue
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
            print(f"  {tag}{i:2d}: total {total:7.1f}  own {run:6.1f} ms (to the app {first - pressed:.1f}, "
                  f"to copy {ev['ctrl+c'] - pressed:.1f}, in the app {in_app:.1f}, "
                  f"stand-in {answered[0]['handling']:.1f})", flush=True)
        time.sleep(2.3)  # a successful replace keeps the busy flag for 2 s
    if own:
        print(f"own latency {what}: press → Ctrl+V less the provider, {len(own)} runs: "
              f"{summary(own)}; inside the app: {summary(inside)}", flush=True)
    if lost:
        print(f"flows without a paste {what}: {len(lost)} of {runs + 1} (runs {lost})", flush=True)
    return own, inside
