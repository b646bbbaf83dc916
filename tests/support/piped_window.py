"""A test window program driven over its stdin and stdout: one command line
in, one answer line out. It prints a line starting with "ready" once it has
the keyboard focus."""
import subprocess
from pathlib import Path


class PipedWindow:
    def __init__(self, argv, env=None):
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
        ready = self.proc.stdout.readline()
        if not ready.startswith("ready"):
            raise AssertionError(f"the window of {Path(argv[1 if len(argv) > 1 else 0]).name} did not start: {ready!r}")

    def ask(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().rstrip("\n")

    def text(self):
        return self.ask("text")

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=10)
