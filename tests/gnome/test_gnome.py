"""The app end to end on a headless GNOME Shell 43 with its extension (run by
with-gnome.sh): the shortcuts grabbed through the extension and fired by
real key presses (the test user's extension is the keyboard), the selection
copied and the translation pasted into a GTK 3 Wayland window and into
gnome-terminal at a prompt and busy, the user's clipboard put back, Escape;
a screen area dragged over through the extension, its text read and sent."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from harness import E2ECase
from piped_window import PipedWindow
from standin import chat_reply
from qbapp import wait_until

HERE = Path(__file__).resolve().parent
SETTINGS = {"provider": "openai", "model": "gpt-4o-mini", "targetLang": "de", "soundEnabled": True,
            "loadingEnabled": True}
KEYS = {"openai": "sk-e2e-gnome-0123456789abcdef"}
# evdev codes of the user's keys.
CTRL, ALT, Y, P, D, O, ESC, RETURN = 29, 56, 21, 25, 32, 24, 1, 28


def user(method, *args):
    """The test user's extension: the keyboard, the clipboard as another program sees it."""
    r = subprocess.run(["gdbus", "call", "--session", "-d", "org.gnome.Shell", "-o", "/com/lumotranslate/test/User",
                        "-m", f"com.lumotranslate.test.User.{method}", *map(str, args)],
                       capture_output=True, text=True, timeout=10)
    if r.returncode != 0:
        raise AssertionError(f"{method}: {r.stderr}")
    return r.stdout.strip()


def press(*codes):
    for c in codes:
        user("Key", c, "true")
    for c in reversed(codes):
        user("Key", c, "false")


def clipboard():
    out = user("GetClipboard")  # ('text',)
    return out[2:-3]


class GtkWindow(PipedWindow):
    """A GTK 3 Wayland window (text_window.py) with its text selected and the focus."""

    def __init__(self, app_id, text):
        super().__init__([sys.executable, str(HERE / "text_window.py"), "3", app_id, text],
                         env={**os.environ, "GDK_BACKEND": "wayland"})


class GnomeFlows(E2ECase):
    def setUp(self):
        super().setUp()
        self.app = self.start_app(settings=SETTINGS, keys=KEYS)
        self.assertEqual(self.app.js("settings", "return document.querySelector('[data-testid=\"status-notice\"]')"
                                                 "?.textContent || ''"), "")

    def window(self, app_id, text):
        w = GtkWindow(app_id, text)
        self.addCleanup(w.close)
        wait_until(lambda: self.app.target_app()["name"] == app_id, timeout=10, what=f"target {app_id}")
        return w

    def test_replace_popup_nothing_selected_and_escape(self):
        w = self.window("notepad-gnome", "Hallo Welt")
        user("SetClipboard", "the user's clipboard")
        self.app.app.command_log(clear=True)
        press(CTRL, ALT, Y)
        self.app.wait_command("play_sound", soundType="success", timeout=30)
        self.app.wait_flow_end()
        wait_until(lambda: w.text() == "German: Hallo Welt", what="the selection replaced")
        wait_until(lambda: clipboard() == "the user's clipboard", what="the clipboard put back")
        self.app.settle_after_success()

        # Popup: shown, the window unchanged.
        w.ask("set Guten Abend")
        self.app.app.command_log(clear=True)
        press(CTRL, ALT, P)
        self.assertTrue(self.app.wait_command("show_popup", timeout=30))
        self.app.wait_flow_end()
        self.assertEqual(w.text(), "Guten Abend")
        self.assertTrue(self.app.windows()["popup"]["visible"])

        # Nothing selected: no request, nothing pasted, the clipboard left alone.
        # The popup has the focus now: a click on the window brings it back.
        user("Activate", "notepad-gnome")
        w.ask("unselect")
        user("SetClipboard", "copied an hour ago")
        wait_until(lambda: self.app.target_app()["name"] == "notepad-gnome", timeout=10, what="target again")
        self.standin.reset()
        self.app.app.command_log(clear=True)
        press(CTRL, ALT, Y)
        self.app.wait_command("play_sound", soundType="error", timeout=30)
        self.app.wait_console("[Translate] ERROR: No text selected")
        self.assertEqual(self.standin.recorded("openai"), [])
        self.assertEqual(self.app.commands("simulate_paste"), [])
        self.assertEqual(clipboard(), "copied an hour ago")

        # Escape while the provider is slow: the flow ends and nothing is pasted.
        time.sleep(2.5)  # the failed flow's error face stays up for a moment
        w.ask("set Langsam")
        self.standin.program("openai", lambda r: chat_reply("zu spät", delay=8))
        self.app.app.command_log(clear=True)
        press(CTRL, ALT, Y)
        wait_until(lambda: self.standin.recorded("openai"), timeout=15, what="the request sent")
        press(ESC)
        self.app.wait_flow_end()
        time.sleep(1)
        self.assertEqual(self.app.commands("simulate_paste"), [])
        self.assertEqual(w.text(), "Langsam")

    def test_screen_area_through_the_shell(self):
        text = "Guten Abend meine Freunde"
        w = self.window("notepad-gnome", text)
        w.ask("unselect")
        time.sleep(0.3)  # drawn without the selection
        x, y, width, height = map(int, user("WindowRect", "notepad-gnome").strip("(),").split(","))
        self.app.app.command_log(clear=True)
        press(CTRL, ALT, O)
        wait_until(lambda: user("ModalCount") != "(0,)", timeout=15, what="the shell's layer")
        user("Pointer", float(x + 2), float(y + 2))
        user("Button", "true")
        for i in range(1, 5):
            user("Pointer", float(x + 2 + (width - 4) * i / 4), float(y + 2 + (height - 4) * i / 4))
        user("Button", "false")
        [request] = wait_until(lambda: self.standin.recorded("openai"), timeout=30, what="the request sent")
        self.assertIn(text, request.json()["messages"][-1]["content"])
        self.assertTrue(self.app.wait_command("show_popup", timeout=30))
        self.app.wait_flow_end()
        self.assertEqual(user("ModalCount"), "(0,)")
        self.assertEqual(w.text(), text)  # nothing pasted


@unittest.skipUnless(shutil.which("gnome-terminal"), "gnome-terminal is not installed")
class OldExtensionStillRunning(E2ECase):
    """After an upgrade GNOME Shell runs the old extension's code until the
    next log-in: the app says so and does without it."""

    def test_told_to_log_out_and_back_in_and_does_without_it(self):
        user("PretendHelperVersion", 1)
        self.addCleanup(user, "PretendHelperVersion", 0)
        advice = ("log out and back in: GNOME Shell still runs the LumoTranslate helper extension from before the "
                  "upgrade (version 1; this version of the app needs 2)")
        diagnose = subprocess.run([str(Path(os.environ["QB_BUILD_DIR"]) / "quillbox-test"), "--diagnose"],
                                  capture_output=True, text=True, timeout=60)
        self.assertIn(advice, diagnose.stdout)
        rows = {line.split()[0]: line for line in diagnose.stdout.splitlines() if line.strip()}
        for role in ("shortcuts", "synthesized", "selection/clipboard", "frontmost"):
            self.assertNotIn("  gnome-shell-extension  ", rows[role])
            self.assertIn("the GNOME Shell extension speaks version 1, the app version 2", rows[role])
        self.assertIn("desktop-commands", rows["shortcuts"])

        app = self.start_app(settings=SETTINGS, keys=KEYS, ready=False)
        wait_until(lambda: advice in app.js("settings", "return document.querySelector("
                                                       "'[data-testid=\"status-notice\"]')?.textContent || ''"),
                   timeout=20, what="the status bar's advice")
        # No grab through the old extension: the key reaches the window in front
        # (once an earlier test's app, gone, has lost its grabs).
        w = GtkWindow("notepad-old", "Hallo")
        self.addCleanup(w.close)
        w.ask("keys")

        def typed():
            press(CTRL, ALT, Y)
            return "y" in w.ask("keys").split()
        wait_until(typed, timeout=10, what="Ctrl+Alt+Y typed into the window")
        self.assertEqual(self.standin.recorded("openai"), [])


class GnomeTerminal(E2ECase):
    """gnome-terminal: PRIMARY and Shift+Insert, the line replaced only at a shell prompt."""

    def setUp(self):
        super().setUp()
        self.app = self.start_app(settings=SETTINGS, keys=KEYS)
        self.dir = Path(tempfile.mkdtemp(prefix="qb-term-"))
        self.addCleanup(shutil.rmtree, self.dir, True)
        rc = self.dir / "rc"
        rc.write_text(f"PS1='$ '\nHISTFILE={self.dir}/history\nPROMPT_COMMAND='history -a'\n")
        self.term = subprocess.Popen(["gnome-terminal", "--wait", "--", "bash", "--noprofile", "--rcfile", str(rc),
                                      "-i"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop_term)
        # On Wayland the window's class is the server's name; the app id says terminal.
        seen = set()

        def terminal_in_front():
            name = self.app.target_app().get("name", "")
            seen.add(name)
            return name in ("gnome-terminal-server", "org.gnome.Terminal")
        try:
            wait_until(terminal_in_front, timeout=30, what="gnome-terminal in front")
        except AssertionError:
            raise AssertionError(f"gnome-terminal never in front; seen {seen}")

    def stop_term(self):
        if self.term.poll() is None:
            self.term.terminate()
            self.term.wait(timeout=10)

    def history(self):
        p = self.dir / "history"
        return p.read_text().splitlines() if p.exists() else []

    def type_line(self, keys):
        press(*keys)
        press(RETURN)

    def test_at_a_prompt_and_busy(self):
        self.assertTrue(self.app.target_app()["terminal"])
        # "true" typed and run: the shell is at its prompt.
        for code in (20, 19, 22, 18):  # t r u e
            press(code)
        press(RETURN)
        wait_until(lambda: "true" in self.history(), timeout=15, what="the shell at its prompt")

        # At the prompt: the selection (PRIMARY, made in the terminal) translated into the line.
        user("SetClipboard", "the user's clipboard")
        user("SetPrimary", "hello world")
        self.app.app.command_log(clear=True)
        press(CTRL, ALT, Y)
        self.app.wait_command("play_sound", soundType="success", timeout=30)
        self.app.wait_flow_end()
        press(RETURN)
        wait_until(lambda: "German: hello world" in self.history(), what="the replaced line run")
        wait_until(lambda: clipboard() == "the user's clipboard", what="the clipboard put back")
        self.app.settle_after_success()

        # A program running (cat): left alone, the translation shown instead.
        press(46)   # c
        press(30)   # a
        press(20)   # t
        press(RETURN)
        time.sleep(0.5)  # no event tells when cat has started; the busy check reads /proc
        user("SetPrimary", "hello again")
        self.app.app.command_log(clear=True)
        press(CTRL, ALT, Y)
        self.app.wait_command("show_popup", timeout=30)
        self.app.wait_flow_end()
        self.assertEqual(clipboard(), "German: hello again")
        self.assertNotIn("German: hello again", self.history())


if __name__ == "__main__":
    unittest.main()
