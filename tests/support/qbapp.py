"""Drives the test build of the app (build/quillbox-test) through its control
socket: windows, page scripts, snapshots, tray choices and host commands."""
import json
import os
import sys
import socket
import subprocess
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def build_dir():
    return Path(os.environ.get("QB_BUILD_DIR", ROOT / "build"))


def wait_until(predicate, timeout=10.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            last = predicate()
            if last:
                return last
        except (OSError, RuntimeError) as e:  # not ready yet
            last = e
        time.sleep(interval)
    raise AssertionError(f"timed out waiting for {what} (last: {last!r})")


APP_ID = "com.lumotranslate.app"


def app_name_owned():
    """Whether an instance of the app holds its name on the session bus."""
    r = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                        "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", APP_ID],
                       capture_output=True, text=True, timeout=10)
    return "true" in r.stdout


class App:
    """One running app process with its own socket; stops it on close()."""

    def __init__(self, env=None, args=(), executable="quillbox-test", build=None, workdir=None, tag="app"):
        self.dir = Path(tempfile.mkdtemp(prefix="qb-app.", dir=workdir))
        self.socket_path = str(self.dir / "control.sock")
        full_env = dict(os.environ)
        full_env.update(env or {})
        full_env["QUILLBOX_TEST_SOCKET"] = self.socket_path
        self.log_path = self.dir / f"{tag}.log"
        self.sock = None
        self.proc = self._launch([str(Path(build or build_dir()) / executable), *args], full_env)
        wait_until(self._connect, timeout=20, what="control socket")

    def _launch(self, argv, env):
        """Starts the app; returns its process (pid, poll, wait)."""
        self.log = open(self.log_path, "w")
        return subprocess.Popen(argv, env=env, stdout=self.log, stderr=subprocess.STDOUT)

    def _stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()
        # The next app of a test must find the one-instance name free again.
        wait_until(lambda: not app_name_owned(), timeout=10, what="the app's bus name released")

    @property
    def pid(self):
        return self.proc.pid

    def _connect(self):
        if self.proc.poll() is not None:
            raise AssertionError(f"app exited with {self.proc.returncode}: {self.log_text()}")
        return self._open_socket()

    def _open_socket(self):
        """Connects once the app has made its control socket."""
        if not os.path.exists(self.socket_path):
            return False
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.connect(self.socket_path)
        self.sock = s
        self.reader = s.makefile("r", encoding="utf-8")
        return True

    def log_text(self):
        if not self.log.closed:
            self.log.flush()
        return self.log_path.read_text(errors="replace")

    def request(self, op, timeout=20, **kw):
        self.sock.settimeout(timeout)
        self.sock.sendall((json.dumps({"op": op, **kw}) + "\n").encode())
        line = self.reader.readline()
        if not line:
            raise RuntimeError("control socket closed")
        reply = json.loads(line)
        if not reply.get("ok"):
            raise RuntimeError(reply.get("error"))
        return reply.get("value")

    # -- conveniences ---------------------------------------------------------
    def windows(self):
        return {w["label"]: w for w in self.request("windows")}

    def js(self, label, body):
        """Runs body as an async function in the page of `label`; returns its JSON value."""
        return self.request("js", label=label, body=body)

    def wait_page(self, label, timeout=15):
        return wait_until(lambda: self.js(label, "return document.readyState === 'complete' && "
                                                 "!!document.getElementById('root') && "
                                                 "document.getElementById('root').childElementCount > 0"),
                          timeout=timeout, what=f"page {label} rendered")

    def command(self, name, **args):
        return self.request("command", name=name, args=args)

    def command_log(self, clear=False):
        """Host commands the pages called: [{name, args, at (ms, monotonic)}]."""
        return self.request("command_log", clear=clear)

    def snapshot(self, label, path):
        return self.request("snapshot", label=label, path=str(path))

    def tray(self, item_id):
        return self.request("tray", id=item_id)

    def tray_items(self):
        """The status-item menu's item ids that are shown, in order."""
        return [i["id"] for i in self.request("tray_items") if i["shown"]]

    def close_window(self, label):
        return self.request("close", label=label)

    def wait_exit(self, timeout=10):
        return self.proc.wait(timeout=timeout)

    def close(self):
        if self.sock:
            try:
                self.sock.close()
            except OSError:
                pass
        self._stop()



class DesktopStandIns:
    """The stand-in tray (status-notifier watcher with a host) and notification
    server on the private session bus (desktop_standins.py); stop() ends them."""

    def __init__(self, tray=False, notifications=False):
        self.record = Path(tempfile.mkdtemp(prefix="qb-notify.")) / "notifications.jsonl"
        # Debian's interpreter: python3-gi is installed for it, not for other Pythons on PATH.
        python = "/usr/bin/python3" if Path("/usr/bin/python3").exists() else sys.executable
        argv = [python, str(Path(__file__).with_name("desktop_standins.py"))]
        if tray:
            argv.append("--tray")
        if notifications:
            argv += ["--notifications", str(self.record)]
        self.proc = subprocess.Popen(argv, stdout=subprocess.PIPE, text=True)
        if self.proc.stdout.readline().strip() != "ready":
            raise AssertionError("the desktop stand-ins did not start")

    def notifications(self):
        if not self.record.exists():
            return []
        return [json.loads(line) for line in self.record.read_text().splitlines() if line]

    def invoke(self, notification_id, action="default"):
        """Clicks a notification (or one of its buttons) as the server would report it."""
        subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications", "--object-path",
                        "/org/freedesktop/Notifications", "--method", "org.freedesktop.Notifications.Invoke",
                        str(notification_id), action], check=True, capture_output=True, timeout=10)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=10)
