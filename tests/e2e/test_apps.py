"""Real applications from Debian packages as targets: mousepad (GTK 3) and
xterm, driven with real key presses and mouse clicks. For each: replace (the
rest of the document intact, the user's clipboard put back), popup, nothing
selected (nothing changes)."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from harness import POPUP, TRANSLATE, E2ECase, activate, clipboard, press, xdotool
from qbapp import wait_until

SETTINGS = {"provider": "openai", "model": "gpt-4o-mini", "targetLang": "de", "soundEnabled": True,
            "loadingEnabled": True}
KEYS = {"openai": "sk-e2e-apps-0123456789abcdef"}


def set_clipboard(text):
    # xclip stays in the background as the owner: it must not hold the test's output open.
    subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=text.encode(), check=True, timeout=10,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class RealWindow:
    """A window of another program: found by its WM_CLASS once it is shown."""

    def __init__(self, argv, wm_class, cwd=None):
        self.proc = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     env={**os.environ, "NO_AT_BRIDGE": "1"})
        self.xid = wait_until(lambda: self._find(wm_class), timeout=30, what=f"a {wm_class} window")
        activate(self.xid)

    @staticmethod
    def _find(wm_class):
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", wm_class], capture_output=True,
                           text=True, timeout=10)
        ids = r.stdout.split()
        return int(ids[-1]) if ids else None

    def app_name(self):
        out = subprocess.run(["xprop", "-id", str(self.xid), "WM_CLASS"], capture_output=True, text=True).stdout
        return out.split('"')[3]

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def keys(*chords):
    for chord in chords:
        xdotool("key", "--clearmodifiers", chord)


@unittest.skipUnless(shutil.which("mousepad"), "mousepad is not installed")
class Mousepad(E2ECase):
    """A GTK 3 editor: the copy keystroke, Ctrl+V, the clipboard put back."""

    def setUp(self):
        super().setUp()
        self.app = self.start_app(settings=SETTINGS, keys=KEYS, key=False)
        self.dir = Path(tempfile.mkdtemp(prefix="qb-apps-"))
        self.addCleanup(shutil.rmtree, self.dir, True)

    def open(self, lines):
        doc = self.dir / "doc.txt"
        doc.write_text("\n".join(lines) + "\n")
        w = RealWindow(["mousepad", "--disable-server", str(doc)], "mousepad")
        self.addCleanup(w.close)
        self.doc = doc
        return w

    def unchanged(self, w, text):
        """The document as it was: not modified (mousepad marks its title) and the file as written."""
        title = xdotool("getwindowname", w.xid)
        self.assertFalse(title.startswith("*"), title)
        self.assertEqual(self.doc.read_text(), text)

    def saved_text(self, w):
        activate(w.xid)
        before = self.doc.stat().st_mtime_ns
        keys("ctrl+s")
        wait_until(lambda: self.doc.stat().st_mtime_ns != before, timeout=10, what="the document saved")
        return self.doc.read_text()

    def select_line(self, w, index):
        activate(w.xid)
        keys("ctrl+Home", *(["Down"] * index), "Home", "shift+End")

    def test_replace_popup_and_nothing_selected(self):
        cases = [
            ("Hello world", "German: Hello world"),
            ("こんにちは世界 — مرحبا بالعالم 🌍🎉", "German: こんにちは世界 — مرحبا بالعالم 🌍🎉"),
            ("x" * 5000, "German: " + "x" * 5000),
        ]
        for original, translated in cases:
            with self.subTest(characters=len(original)):
                w = self.open(["first line", original, "last line"])
                set_clipboard("the user's clipboard")
                self.select_line(w, 1)
                self.app.start_flow(w, TRANSLATE)
                self.app.wait_command("play_sound", soundType="success", timeout=30)
                self.app.wait_flow_end()
                self.assertEqual(self.saved_text(w), f"first line\n{translated}\nlast line\n")
                wait_until(lambda: clipboard() == "the user's clipboard", what="the clipboard put back")
                w.close()

        w = self.open(["first line", "Good evening", "last line"])
        set_clipboard("the user's clipboard")
        self.select_line(w, 1)
        self.app.start_flow(w, POPUP)
        result = self.app.wait_command("show_popup", timeout=30)
        self.assertTrue(result)
        self.app.wait_flow_end()
        self.assertEqual(clipboard(), "German: Good evening")  # popup mode keeps it there
        self.unchanged(w, "first line\nGood evening\nlast line\n")

        # Nothing selected: no request, nothing pasted, the clipboard left alone.
        set_clipboard("copied an hour ago")
        activate(w.xid)
        keys("ctrl+End")
        self.standin.reset()
        self.app.start_flow(w, TRANSLATE)
        self.app.wait_command("play_sound", soundType="error", timeout=30)
        self.app.wait_console("[Translate] ERROR: No text selected")
        self.assertEqual(self.standin.recorded("openai"), [])
        self.assertEqual(self.app.commands("simulate_paste"), [])
        self.assertEqual(clipboard(), "copied an hour ago")
        self.unchanged(w, "first line\nGood evening\nlast line\n")


@unittest.skipUnless(shutil.which("xterm"), "xterm is not installed")
class Xterm(E2ECase):
    """xterm: the selection is PRIMARY, the paste Shift+Insert, only at a shell prompt."""

    def setUp(self):
        super().setUp()
        self.app = self.start_app(settings=SETTINGS, keys=KEYS, key=False)
        self.dir = Path(tempfile.mkdtemp(prefix="qb-xterm-"))
        self.addCleanup(shutil.rmtree, self.dir, True)
        rc = self.dir / "rc"
        rc.write_text("PS1='$ '\n")
        self.term = RealWindow(["xterm", "-geometry", "80x10+0+0", "-e", "bash", "--noprofile", "--rcfile", str(rc), "-i"],
                               "xterm")
        self.addCleanup(self.term.close)

    def type_line(self, text):
        activate(self.term.xid)
        xdotool("type", "--delay", "5", text)
        keys("Return")

    def select_row(self, row):
        """Triple-clicks a text row of the terminal (0 is the top)."""
        activate(self.term.xid)
        xdotool("mousemove", "--window", self.term.xid, 20, 6 + row * 13 + 6)
        xdotool("click", "--repeat", "3", "--delay", "80", "1")

    def out(self, name):
        return (self.dir / name).read_text() if (self.dir / name).exists() else None

    def test_at_a_prompt_busy_and_nothing_selected(self):
        self.type_line("echo hello world")
        time.sleep(0.3)
        self.select_row(1)  # "hello world"
        primary = subprocess.run(["xclip", "-o", "-selection", "primary"], capture_output=True, text=True,
                                 timeout=10).stdout
        self.assertIn("hello world", primary)

        # At the prompt: the line is replaced by the translation, not run.
        set_clipboard("the user's clipboard")
        self.app.start_flow(self.term, TRANSLATE)
        self.app.wait_command("play_sound", soundType="success", timeout=30)
        self.app.wait_flow_end()
        # Quote what the line holds now and write it to a file, to read it back.
        activate(self.term.xid)
        keys("Home")
        xdotool("type", "--delay", "5", "printf '%s' '")
        keys("End")
        xdotool("type", "--delay", "5", f"' > {self.dir}/line")
        keys("Return")
        wait_until(lambda: self.out("line") is not None, what="the edited line run")
        self.assertEqual(self.out("line").strip(), "German: hello world")
        self.assertEqual(clipboard(), "the user's clipboard")  # never touched

        # A program running: left alone, the translation shown instead.
        self.type_line(f"cat > {self.dir}/cat")
        time.sleep(0.3)
        self.select_row(1)
        self.app.start_flow(self.term, TRANSLATE)
        self.app.wait_command("show_popup", timeout=30)
        self.app.wait_flow_end()
        wait_until(lambda: (clipboard() or "").startswith("German: hello world"), what="the translation copied")
        activate(self.term.xid)
        xdotool("type", "--delay", "5", "typed by the user")
        keys("Return", "ctrl+d")
        wait_until(lambda: self.out("cat") == "typed by the user\n", what="cat ended by the user")

        # Nothing selected in the terminal (a selection elsewhere does not count).
        set_clipboard("copied an hour ago")
        subprocess.run(["xclip", "-i", "-selection", "primary"], input=b"someone else's", check=True, timeout=10,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.standin.reset()
        self.app.start_flow(self.term, TRANSLATE)
        self.app.wait_command("play_sound", soundType="error", timeout=30)
        self.app.wait_console("[Translate] ERROR: No text selected")
        self.assertEqual(self.standin.recorded("openai"), [])
        self.assertEqual(clipboard(), "copied an hour ago")


if __name__ == "__main__":
    unittest.main()
