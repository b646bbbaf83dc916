"""Drives tests/support/frame_watch.c: every frame a window showed on the X
server, with the moments it was mapped and unmapped."""
import os
import queue
import shutil
import subprocess
import tempfile
import threading
import time

from qbapp import build_dir


def read_ppm(path):
    """(width, height, bytes of RGB) of a binary PPM as frame_watch writes it."""
    with open(path, "rb") as f:
        data = f.read()
    parts = data.split(b"\n", 3)
    width, height = (int(v) for v in parts[1].split())
    return width, height, parts[3]


class FrameWatch:
    """Records the frames of window `xid` from now until `stop()`.
    `events` lists ("map" | "unmap" | "frame", ms, path or None) in order."""

    def __init__(self, xid):
        self.dir = tempfile.mkdtemp(prefix="qb-frames-")
        path = os.environ.get("QB_FRAME_WATCH", str(build_dir() / "tests" / "support" / "qb_frame_watch"))
        self.proc = subprocess.Popen([path, str(xid), self.dir], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, bufsize=1)
        self.events = []
        self._lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        if self._lines.get(timeout=10) != "ready":
            raise AssertionError("frame_watch did not start")

    def _read(self):
        for line in self.proc.stdout:
            line = line.strip()
            if line == "ready":
                self._lines.put(line)
                continue
            kind, *rest = line.split()
            if kind == "frame":
                self.events.append(("frame", float(rest[1]), os.path.join(self.dir, f"{int(rest[0]):04d}.ppm")))
            else:
                self.events.append((kind, float(rest[0]), None))

    def frames_after(self, index):
        """The frames after event `index`, up to the next unmap."""
        out = []
        for kind, _, path in self.events[index + 1:]:
            if kind == "unmap":
                break
            if kind == "frame":
                out.append(path)
        return out

    def maps(self):
        return [i for i, (kind, _, _) in enumerate(self.events) if kind == "map"]

    def last_frame_before(self, index):
        frames = [path for kind, _, path in self.events[:index] if kind == "frame"]
        return frames[-1] if frames else None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        time.sleep(0.05)

    def remove(self):
        self.stop()
        shutil.rmtree(self.dir, ignore_errors=True)


def likeness(frame, old, new):
    """How much of what tells `old` from `new` a frame shares with `old`: the
    share of the pixels where the two differ at which the frame equals `old`
    (1.0: it shows the old one there; 0 when nothing tells them apart)."""
    fw, fh, f = read_ppm(frame)
    ow, oh, o = read_ppm(old)
    nw, nh, n = read_ppm(new)
    if not (fw == ow == nw and fh == oh == nh):
        return 0.0
    telling = same = 0
    for i in range(0, len(o), 3):
        if o[i:i + 3] != n[i:i + 3]:
            telling += 1
            same += f[i:i + 3] == o[i:i + 3]
    return same / telling if telling else 0.0
