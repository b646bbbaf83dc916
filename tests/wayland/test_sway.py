"""The app end to end on headless sway (run by with-sway.sh): GDK on
Wayland, flows started as a sway binding starts them (`quillbox-test
--translate` / `--popup`), the selection copied with the virtual keyboard and
read through data-control, the translation pasted into a native GTK 3
window and into foot (PRIMARY and Shift+Insert, only at a shell prompt)."""
import json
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
from qbapp import build_dir, wait_until

HERE = Path(__file__).resolve().parent
SETTINGS = {"provider": "openai", "model": "gpt-4o-mini", "targetLang": "de", "soundEnabled": True,
            "loadingEnabled": True}
KEYS = {"openai": "sk-e2e-sway-0123456789abcdef"}


def wl_copy(text, primary=False):
    # wl-copy stays in the background as the owner: it must not hold the test's output open.
    subprocess.run(["wl-copy", *(["--primary"] if primary else []), text], check=True, timeout=10,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def wl_paste(primary=False):
    r = subprocess.run(["wl-paste", "--no-newline", *(["--primary"] if primary else [])], capture_output=True,
                       text=True, timeout=10)
    return r.stdout if r.returncode == 0 else None


class GtkWindow(PipedWindow):
    """A native GTK 3 window (wl_text_window.py) with its text selected."""

    def __init__(self, app_id, text):
        self.app_id = app_id
        super().__init__([sys.executable, str(HERE / "wl_text_window.py"), app_id, text])


class Keyboard:
    """The user's keyboard (qb_wl_keys): one virtual keyboard for the whole test."""

    def __init__(self):
        self.proc = subprocess.Popen([os.environ["QB_WL_KEYS"]], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True)
        if self.proc.stdout.readline().strip() != "ready":
            raise AssertionError("the keyboard did not start")

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline().strip()
        if answer != "ok":
            raise AssertionError(f"{line}: {answer}")

    def type_line(self, text):
        self.send(f"type {text}")
        self.send("key Return")

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)


def focus(app_id):
    # A window just mapped may not be in sway's tree yet: "No matching node".
    wait_until(lambda: subprocess.run(["swaymsg", f'[app_id="{app_id}"] focus'], capture_output=True,
                                      timeout=10).returncode == 0, timeout=10, what=f"{app_id} focused")


def sway_node(title):
    """The node of the window titled `title` in sway's layout tree, and whether it floats."""
    tree = json.loads(subprocess.run(["swaymsg", "-t", "get_tree"], capture_output=True, text=True).stdout)

    def walk(node, floating):
        if node.get("name") == title and node.get("pid"):
            return node, floating
        for key in ("nodes", "floating_nodes"):
            for child in node.get(key, []):
                found = walk(child, floating or key == "floating_nodes")
                if found:
                    return found
        return None
    return walk(tree, False)


def ready_without_shortcuts(case):
    """sway lets no application take keys: the app starts with its shortcuts
    refused, each naming the command to bind in sway's config instead."""
    app = case.start_app(settings=SETTINGS, keys=KEYS, key=False, accelerators=())
    remedy = wait_until(lambda: app.js("settings", """
        const e = document.querySelector('[data-testid="not-active-translate"]'); return e && e.textContent;"""),
                        timeout=15, what="the translate shortcut shown as not active")
    case.assertIn('"quillbox --translate"', remedy)
    return app


class SwayFlows(E2ECase):
    def setUp(self):
        super().setUp()
        self.app = ready_without_shortcuts(self)

    def action(self, name):
        """What a sway binding runs: the command, which hands the action to the running instance."""
        subprocess.run([str(Path(build_dir()) / "quillbox"), f"--{name}"], env={**os.environ, **self.app.profile.env()},
                       check=True, timeout=30, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def target(self, app_id):
        focus(app_id)
        wait_until(lambda: self.app.target_app()["name"] == app_id, timeout=10, what=f"target {app_id}")

    def test_gtk_window_replace_popup_and_nothing_selected(self):
        w = GtkWindow("notepad-sway", "Hallo Welt")
        self.addCleanup(w.close)
        wl_copy("the user's clipboard")
        self.target("notepad-sway")
        self.assertEqual(self.app.target_app(), {"name": "notepad-sway", "terminal": False})
        self.app.app.command_log(clear=True)
        self.action("translate")
        self.app.wait_command("play_sound", soundType="success", timeout=30)
        self.app.wait_flow_end()
        wait_until(lambda: w.text() == "German: Hallo Welt", what="the selection replaced")
        wait_until(lambda: wl_paste() == "the user's clipboard", what="the clipboard put back")
        self.app.settle_after_success()

        # Popup: shown, the window unchanged, the translation left on the clipboard.
        w.ask("set Guten Abend")
        self.target("notepad-sway")
        self.app.app.command_log(clear=True)
        self.action("popup")
        self.assertTrue(self.app.wait_command("show_popup", timeout=30))
        self.app.wait_flow_end()
        self.assertEqual(wl_paste(), "German: Guten Abend")
        self.assertEqual(w.text(), "Guten Abend")
        self.assertTrue(self.app.windows()["popup"]["visible"])
        # Not tiled beside the user's window: floating, at its own size.
        node, floating = wait_until(lambda: sway_node("Translation"), what="the popup in sway's tree")
        self.assertTrue(floating, node)
        # Its own size: 420 × 450, with a title bar if the desktop draws one; tiled it would take half the screen.
        size = (node["window_rect"]["width"], node["window_rect"]["height"])
        self.assertLessEqual(abs(size[0] - 420), 10, size)
        self.assertTrue(440 <= size[1] <= 520, size)

        # Nothing selected: no request, nothing pasted, the clipboard left alone.
        w.ask("set ")
        wl_copy("copied an hour ago")
        self.target("notepad-sway")
        self.standin.reset()
        self.app.app.command_log(clear=True)
        self.action("translate")
        self.app.wait_command("play_sound", soundType="error", timeout=30)
        self.app.wait_console("[Translate] ERROR: No text selected")
        self.assertEqual(self.standin.recorded("openai"), [])
        self.assertEqual(self.app.commands("simulate_paste"), [])
        self.assertEqual(wl_paste(), "copied an hour ago")


@unittest.skipUnless(shutil.which("foot"), "foot is not installed")
class Foot(E2ECase):
    """foot: PRIMARY and Shift+Insert, the line replaced only at a shell prompt."""

    def setUp(self):
        super().setUp()
        self.app = ready_without_shortcuts(self)
        self.dir = Path(tempfile.mkdtemp(prefix="qb-foot-"))
        self.addCleanup(shutil.rmtree, self.dir, True)
        # Every line the shell runs lands in the history file at once.
        rc = self.dir / "rc"
        rc.write_text(f"PS1='$ '\nHISTFILE={self.dir}/history\nPROMPT_COMMAND='history -a'\n")
        self.term = subprocess.Popen(["foot", "--app-id", "foot", "bash", "--noprofile", "--rcfile", str(rc), "-i"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop_term)
        wait_until(lambda: b'"foot"' in subprocess.run(["swaymsg", "-t", "get_tree"], capture_output=True,
                                                       timeout=10).stdout, timeout=20, what="the foot window")
        self.keyboard = Keyboard()
        self.addCleanup(self.keyboard.close)

    def stop_term(self):
        if self.term.poll() is None:
            self.term.terminate()
            self.term.wait(timeout=10)

    def history(self):
        p = self.dir / "history"
        return p.read_text().splitlines() if p.exists() else []

    def test_at_a_prompt_and_busy(self):
        self.target = SwayFlows.target.__get__(self)
        action = SwayFlows.action.__get__(self)
        self.target("foot")
        self.assertEqual(self.app.target_app(), {"name": "foot", "terminal": True})
        self.keyboard.type_line("echo start")
        wait_until(lambda: "echo start" in self.history(), what="the shell at its prompt")

        # At the prompt: the selection (PRIMARY) translated into the line, not run.
        wl_copy("the user's clipboard")
        wl_copy("hello world", primary=True)
        self.app.app.command_log(clear=True)
        action("translate")
        self.app.wait_command("play_sound", soundType="success", timeout=30)
        self.app.wait_flow_end()
        self.keyboard.send("key Return")
        wait_until(lambda: "German: hello world" in self.history(), what="the replaced line run")
        # The line went through both selections for the paste; the clipboard comes back.
        wait_until(lambda: wl_paste() == "the user's clipboard", timeout=10, what="the user's clipboard back")
        self.app.settle_after_success()

        # A program running: left alone, the translation shown instead.
        self.keyboard.type_line("cat")
        time.sleep(0.3)  # no event tells when cat has started; the busy check reads /proc
        wl_copy("hello again", primary=True)
        self.target("foot")
        self.app.app.command_log(clear=True)
        action("translate")
        self.app.wait_command("show_popup", timeout=30)
        self.app.wait_flow_end()
        self.assertEqual(wl_paste(), "German: hello again")
        focus("foot")  # the popup has the focus now
        self.keyboard.send("chord Control_L d")
        self.keyboard.type_line("echo after")
        wait_until(lambda: "echo after" in self.history(), what="cat ended by the user")
        self.assertNotIn("German: hello again", self.history())

        # Nothing selected: no request, nothing pasted.
        subprocess.run(["wl-copy", "--primary", "--clear"], check=True, timeout=10)
        wl_copy("copied an hour ago")
        self.standin.reset()
        self.app.app.command_log(clear=True)
        action("translate")
        self.app.wait_command("play_sound", soundType="error", timeout=30)
        self.app.wait_console("[Translate] ERROR: No text selected")
        self.assertEqual(self.standin.recorded("openai"), [])
        self.assertEqual(wl_paste(), "copied an hour ago")


if __name__ == "__main__":
    unittest.main()
