"""Drives tests/support/text_window.c, the target window of the display tests,
the end-to-end tests and the benchmarks (see the program's header for its commands)."""
import os
import queue
import subprocess
import threading
import time

from qbapp import build_dir


def text_window_path():
    return os.environ.get("QB_TEXT_WINDOW", str(build_dir() / "tests" / "support" / "qb_text_window"))


class TextWindow:
    """A GTK window of our own holding text, all of it selected unless plain.
    With stamp=True the window reports key presses and text changes with their
    moments; `expect` reads them."""

    def __init__(self, text, prgname="notepad-e2e", plain=False, stamp=False, path=None):
        argv = [path or text_window_path(), prgname, text]
        if plain:
            argv.append("plain")
        if stamp:
            argv.append("stamp")
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self._replies = queue.Queue()
        self.events = queue.Queue()  # (monotonic ms when read, "key CHORD MS" / "changed MS")
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        ready = self._reply(20)
        if not ready.startswith("ready "):
            raise AssertionError(f"text window did not start: {ready!r}")
        self.xid = int(ready.split()[1], 16)

    def _read(self):
        for line in self.proc.stdout:
            line = line.rstrip("\n")
            if line.startswith("@"):
                self.events.put((time.monotonic() * 1000.0, line[1:]))
            else:
                self._replies.put(line)
        self._replies.put(None)
        self.events.put((time.monotonic() * 1000.0, None))

    def _reply(self, timeout=10):
        try:
            line = self._replies.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError("text window did not answer")
        if line is None:
            raise AssertionError("text window exited")
        return line

    def command(self, line, timeout=10):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return self._reply(timeout)

    def text(self):
        return self.command("text")

    def set(self, text):
        """Replaces the text and selects it all (one line only)."""
        assert "\n" not in text
        self.command(f"set {text}")

    def present(self):
        self.command("present")

    def press(self, letter="t"):
        """Presses Ctrl+Alt+letter through XTest; returns the moment (monotonic ms)."""
        reply = self.command("press" if letter == "t" else f"press {letter}")
        if not reply.startswith("pressed "):
            raise AssertionError(f"text window could not press: {reply!r}")
        return float(reply.split()[1])

    def own_clipboard(self, text):
        self.command(f"clip {text}")

    def set_class(self, name):
        self.command(f"class {name}")

    def app_name(self):
        """The name the app knows this window by: its WM_CLASS class."""
        out = subprocess.run(["xprop", "-id", str(self.xid), "WM_CLASS"], capture_output=True, text=True).stdout
        return out.split('"')[3]

    def keys(self):
        """Key chords the window received since the last call, e.g. ["ctrl+alt+e"]."""
        return self.command("keys").split()

    def expect(self, prefix, timeout=10):
        """The next stamped event starting with prefix, as its words."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"text window: no {prefix!r} event within {timeout} s")
            try:
                _, line = self.events.get(timeout=left)
            except queue.Empty:
                continue
            if line is None:
                raise RuntimeError("text window exited")
            if line.startswith(prefix):
                return line.split()

    def drain(self):
        """Forgets the events received so far."""
        while True:
            try:
                self.events.get_nowait()
            except queue.Empty:
                return

    def close(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.close()
            except OSError:
                pass
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self._reader.join(timeout=5)
        if not self._reader.is_alive():
            self.proc.stdout.close()
