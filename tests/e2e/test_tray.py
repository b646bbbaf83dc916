"""The status-item menu: "Settings" brings back a closed settings window and
with it the accelerators; "Quit" exits 0."""
import subprocess
import sys
import time
from pathlib import Path

from harness import POPUP, TRANSLATE, E2ECase, clipboard
from qbapp import DesktopStandIns, build_dir, wait_until
from standin import chat_reply
from test_flows import OPENAI_KEY, SETTINGS

SUPPORT = Path(__file__).resolve().parents[1] / "support"


class Tray(E2ECase):
    def test_settings_after_closing_the_window_brings_back_window_and_accelerators(self):
        tray = DesktopStandIns(tray=True)  # with a tray the close destroys the window
        self.addCleanup(tray.stop)
        app = self.start_app(settings=SETTINGS, keys={"openai": OPENAI_KEY}, key=True)
        w = self.text_window("first")
        # A flow creates the loading window, so closing the settings window does not end the app.
        app.start_flow(w, TRANSLATE)
        wait_until(lambda: w.text() == "German: first", timeout=20, what="first replace")
        app.settle_after_success()

        app.app.close_window("settings")
        wait_until(lambda: "settings" not in app.windows(), what="settings window destroyed")
        self.assertIsNone(app.app.proc.poll())
        w.set("second")
        app.start_flow(w, TRANSLATE)
        # The grab may outlive the page; either way no flow may start.
        time.sleep(1.0)  # long enough for a flow to have asked for its start cue
        self.assertEqual(app.commands(), [])
        self.assertEqual(w.text(), "second")

        app.app.tray("settings")
        wait_until(lambda: app.windows().get("settings", {}).get("visible"), what="settings window back")
        app.app.wait_page("settings")
        app.wait_ready(provider="openai", key=True)
        app.start_flow(w, TRANSLATE)
        wait_until(lambda: w.text() == "German: second", timeout=20, what="replace after Settings")
        # The new page's console pane shows the flow.
        app.wait_console("[LOG] [Translate] SUCCESS!")

    def test_quit_right_after_a_change_keeps_the_change(self):
        # The auto-save would run 500 ms later; "Quit" flushes it first.
        for how in ("tray", "command line"):
            with self.subTest(how=how):
                app = self.start_app(settings=SETTINGS, keys={"openai": OPENAI_KEY}, key=True)
                app.set_value('select[aria-label="Target language"]', "ja")
                if how == "tray":
                    app.app.tray("quit")
                else:
                    subprocess.run([str(build_dir() / "quillbox"), "--quit"], check=True, timeout=30)
                self.assertEqual(app.app.wait_exit(10), 0)
                self.assertEqual(app.profile.read_settings()["settings"]["targetLang"], "ja")

    def test_a_replace_that_succeeds_while_hidden_shows_no_notification(self):
        desktop = DesktopStandIns(notifications=True)
        self.addCleanup(desktop.stop)
        app = self.start_app(settings=SETTINGS, keys={"openai": OPENAI_KEY}, key=True)
        app.app.command("hide_settings_window")
        w = self.text_window("quiet")
        app.start_flow(w, TRANSLATE)
        wait_until(lambda: w.text() == "German: quiet", timeout=20, what="replace")
        app.wait_console("[LOG] [Translate] SUCCESS!")
        self.assertEqual([n for n in desktop.notifications() if "failed" in n["summary"]], [])

    def test_the_popup_translation_stays_on_the_clipboard_after_quit(self):
        # Without a hand-over the text would go with the process that owns it.
        python = "/usr/bin/python3" if Path("/usr/bin/python3").exists() else sys.executable
        manager = subprocess.Popen([python, str(SUPPORT / "clipboard_manager.py")], stdout=subprocess.PIPE, text=True)
        self.addCleanup(manager.wait, 10)
        self.addCleanup(manager.terminate)
        self.assertEqual(manager.stdout.readline().strip(), "ready")
        app = self.start_app(settings=SETTINGS, keys={"openai": OPENAI_KEY}, key=True)
        w = self.text_window("Good evening")
        app.start_flow(w, POPUP)
        wait_until(lambda: clipboard() == "German: Good evening", timeout=20, what="translation on the clipboard")
        app.wait_flow_end()
        app.app.tray("quit")
        self.assertEqual(app.app.wait_exit(10), 0)
        self.assertEqual(clipboard(), "German: Good evening")

    def test_quit_during_a_flow_exits_0_at_once(self):
        app = self.start_app(settings=SETTINGS, keys={"openai": OPENAI_KEY}, key=True)
        self.standin.program("openai", lambda r: chat_reply("never pasted", delay=30))
        self.standin.reset_requests()
        w = self.text_window("in flight")
        app.start_flow(w, TRANSLATE)
        wait_until(lambda: self.standin.recorded("openai"), timeout=15, what="request in flight")
        app.app.tray("quit")
        self.assertEqual(app.app.wait_exit(5), 0)
        self.assertEqual(w.text(), "in flight")


if __name__ == "__main__":
    import unittest
    unittest.main()
