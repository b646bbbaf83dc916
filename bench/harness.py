"""Pieces the benchmark and the soak run share: the stand-in provider, the
target window (the tests' text window), and programs started under the paint watcher. Runs inside
tests/support/with-desktop.sh (HOME and XDG_* are temporary)."""
import base64
import json
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

BENCH = Path(__file__).resolve().parent
ROOT = BENCH.parent
sys.path.insert(0, str(ROOT / "tests" / "support"))
from qbapp import App, wait_until  # noqa: E402
from textwindow import TextWindow  # noqa: E402

import proctree  # noqa: E402


def now_ms():
    return time.monotonic() * 1000.0


class Standin:
    """The stand-in provider process; `records()` reads what it answered."""

    def __init__(self, workdir, *options):
        self.record = Path(workdir) / "standin.jsonl"
        self.proc = subprocess.Popen([sys.executable, str(BENCH / "standin.py"), "--record", str(self.record),
                                      *map(str, options)], stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("port "):
            raise RuntimeError(f"stand-in did not start: {line!r}")
        self.port = int(line.split()[1])
        self.root = f"http://127.0.0.1:{self.port}"

    def records(self):
        with open(self.record) as f:
            return [json.loads(line) for line in f if line.strip()]

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=5)


def write_app_config(standin):
    """Points every provider root and the app's own service at the stand-in."""
    path = Path(os.environ["XDG_CONFIG_HOME"]) / "com.lumotranslate.app" / "config.json"
    path.parent.mkdir(parents=True, exist_ok=True)
    roots = {p: standin.root for p in ("builtin", "openai", "openrouter", "groq", "gemini")}
    path.write_text(json.dumps({"apiRoots": roots, "apiUrl": standin.root,
                                "builtinKey": base64.b64encode(b"bench-key").decode()}))
    return path


class Watched:
    """A program started under bench-paintwatch: `paint` holds the times at
    which its window appeared, was mapped and had finished painting."""

    def __init__(self, tools, argv, log, env=None, settle_ms=1500, timeout_ms=30000):
        self.proc = subprocess.Popen([str(tools / "bench-paintwatch"), "--settle", str(settle_ms), "--timeout",
                                      str(timeout_ms), "--log", str(log), "--", *map(str, argv)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                     env={**os.environ, **(env or {})})
        first = json.loads(self.proc.stdout.readline())
        self.pid, self.exec_at = first["pid"], first["exec"]
        self.paint = json.loads(self.proc.stdout.readline())

    def since_exec(self, key):
        t = self.paint.get(key)
        return None if t is None else t - self.exec_at

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            self.proc.wait(timeout=15)


class ControlledApp(App):
    """The test build started under the paint watcher, driven through its
    control socket like the display tests drive it."""

    def __init__(self, tools, build, workdir, tag="app"):
        self.tools = tools
        super().__init__(build=build, workdir=workdir, tag=tag)

    def _launch(self, argv, env):
        self.log = open(os.devnull, "w")  # the watcher writes the real log
        self.watched = Watched(self.tools, argv, self.log_path, env={"QUILLBOX_TEST_SOCKET": self.socket_path})
        return self.watched.proc

    def _stop(self):
        self.watched.close()
        self.log.close()

    @property
    def pid(self):
        return self.watched.pid

    def log_text(self):
        return self.log_path.read_text(errors="replace")


def open_target(build, name="benchtarget", text="Hello world"):
    """The window whose selection gets replaced, reporting keys and changes with their moments."""
    return TextWindow(text, prgname=name, stamp=True, path=str(Path(build) / "tests" / "support" / "qb_text_window"))


def replace_once(target, standin, app, text, timeout=15):
    """One translate-and-replace run started by the accelerator. Returns the
    moments (CLOCK_MONOTONIC ms) of its steps, or raises when nothing was pasted.
    `app` may be None (no control socket: no host commands in the result)."""
    target.set(text)
    target.present()
    # The app monitor looks at the frontmost window every 0.3 s: let it see ours.
    time.sleep(0.7)
    target.drain()
    before = len(standin.records())
    if app:
        app.command_log(clear=True)
    # The Linux default of Translate & Replace (Ctrl+Alt+T opens a terminal on many desktops).
    pressed = target.press("y")
    events = {}
    deadline = time.monotonic() + timeout
    while "changed" not in events:
        left = deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError(f"nothing pasted within {timeout} s: {events}")
        parts = target.expect("", timeout=left)
        if parts[0] == "key" and parts[1] not in events:
            events[parts[1]] = float(parts[2])
        elif parts[0] == "changed":
            events["changed"] = float(parts[1])
    answered = [r for r in standin.records()[before:] if r["path"].endswith(("/translate", "/chat/completions"))]
    commands = {}
    for c in app.command_log() if app else []:
        commands.setdefault(c["name"], float(c["at"]))
    return {"pressed": pressed, "copy_key": events.get("ctrl+c"), "paste_key": events.get("ctrl+v"),
            "changed": events["changed"], "requests": answered, "commands": commands}


def popup_once(target, standin, text, timeout=5):
    """Ctrl+Alt+P: succeeds when the stand-in was asked and nothing was pasted."""
    target.set(text)
    target.present()
    time.sleep(0.7)
    before = len(standin.records())
    target.press("p")
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if any(r["path"].endswith("/translate") for r in standin.records()[before:]):
            return
        time.sleep(0.1)
    raise TimeoutError("the popup flow sent no request")


def peers():
    """[(package, command)] of bench/peers.txt whose command is installed."""
    out = []
    for line in (BENCH / "peers.txt").read_text().splitlines():
        parts = line.split("#", 1)[0].split()
        if len(parts) == 2 and shutil.which(parts[1]):
            out.append((parts[0], parts[1]))
    return out


SCAN_WORDS = ("Linux", "StarDict", "China", "RedHat", "MiniGUI")  # in StarDict's own dictionary


def goldendict_config():
    """GoldenDict's settings file, after one start has written it."""
    for base in (os.environ.get("XDG_CONFIG_HOME"), str(Path.home() / ".config"), str(Path.home())):
        for rel in ("goldendict/config", ".goldendict/config"):
            if base and (Path(base) / rel).exists():
                return Path(base) / rel
    return None


def scan_popup_times(tools, workdir, count):
    """GoldenDict with its scan popup on: a word taken as the PRIMARY
    selection (xclip, as a selection made with the mouse) → its scan popup
    painted (ms, bench-scanwatch: the next window mapped, its finished frame)."""
    if goldendict_config() is None:
        first = subprocess.Popen(["goldendict"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: goldendict_config() is not None, timeout=60, what="GoldenDict's settings written")
        time.sleep(5)  # its first start indexes the dictionary
        first.terminate()
        first.wait(timeout=10)
    config = goldendict_config()
    text = config.read_text()
    # The scan popup on from the start; Wikipedia off (no network here: its lookup would only wait).
    config.write_text(text.replace("<startWithScanPopupOn>0<", "<startWithScanPopupOn>1<")
                      .replace("<enableScanPopup>0<", "<enableScanPopup>1<")
                      .replace('<mediawiki enabled="1"', '<mediawiki enabled="0"'))
    log = open(Path(workdir) / "goldendict-scan.log", "w")
    gd = subprocess.Popen(["goldendict"], stdout=log, stderr=log)
    watch = subprocess.Popen([str(Path(tools) / "bench-scanwatch")], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             text=True, bufsize=1)
    times = []
    try:
        watch.stdout.readline()
        time.sleep(12)  # up and settled (a loaded machine needs most of it)
        for i in range(count):
            watch.stdin.write("arm\n")
            watch.stdin.flush()
            time.sleep(0.3)
            selected = now_ms()
            xclip = subprocess.Popen(["xclip", "-selection", "primary"], stdin=subprocess.PIPE)
            xclip.communicate(SCAN_WORDS[i % len(SCAN_WORDS)].encode())
            result = json.loads(watch.stdout.readline())
            if not result.get("painted"):
                raise RuntimeError(f"GoldenDict showed no scan popup: {result}")
            times.append(result["painted"] - selected)
            # Escape hides the scan popup; the next word maps it again.
            subprocess.run(["xdotool", "key", "--window", str(result["window"]), "Escape"], check=False)
            time.sleep(1.0)
    finally:
        watch.stdin.close()
        watch.wait(timeout=5)
        gd.terminate()
        gd.wait(timeout=10)
        log.close()
    return times


def tree_memory(tools, pid):
    """RSS and PSS of the tree, and its pages counted once ("unique")."""
    pids = proctree.tree(pid)
    mem = proctree.memory(pids)
    out = subprocess.run([str(tools / "bench-treemem"), *map(str, pids)], capture_output=True, text=True, check=True)
    once = json.loads(out.stdout)
    mem["unique"], mem["file"], mem["anon"] = once["unique_kb"], once["file_kb"], once["anon_kb"]
    mem["processes"] = len(pids)
    return mem


def machine():
    cpu = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as f:
        mem_kb = int(f.readline().split()[1])
    return {"nproc": os.cpu_count(), "cpu": cpu, "mem_gib": mem_kb / 1024 / 1024}


def loadavg():
    with open("/proc/loadavg") as f:
        return tuple(float(x) for x in f.read().split()[:3])


def busy_fraction(seconds=1.0):
    """Share of all CPUs busy (any process) over `seconds`, from /proc/stat."""
    def sample():
        with open("/proc/stat") as f:
            v = [int(x) for x in f.readline().split()[1:]]
        idle = v[3] + v[4]
        return sum(v), idle
    t0, i0 = sample()
    time.sleep(seconds)
    t1, i1 = sample()
    return 1.0 - (i1 - i0) / max(1, t1 - t0)


__all__ = ["App", "ControlledApp", "Standin", "TextWindow", "Watched", "machine", "loadavg", "busy_fraction",
           "now_ms", "open_target", "peers", "popup_once", "proctree", "replace_once", "tree_memory", "wait_until",
           "write_app_config"]
