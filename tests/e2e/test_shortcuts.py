"""Shortcuts against the rest of the desktop: a combination another program
holds is shown as not active, Escape cancels a running flow from the target
window and is given back afterwards, and a desktop without a Secret Service
still saves, uses typed keys and says why once."""
import os
import subprocess
import sys
import tempfile
from pathlib import Path

from harness import ACCELERATORS, POPUP, TRANSLATE, E2EApp, E2ECase, Profile, activate, clipboard, press
from qbapp import wait_until
from standin import chat_reply
from test_flows import OPENAI_KEY, SETTINGS

SUPPORT = Path(__file__).resolve().parent.parent / "support"


class GrabHolder:
    """tests/support/grab_holder.py: another X client holding a combination."""

    def __init__(self, key, *mods):
        self.proc = subprocess.Popen([sys.executable, str(SUPPORT / "grab_holder.py"), key, *mods],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.state = self.proc.stdout.readline().strip()

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)
        self.proc.stdout.close()


class HeldByAnotherProgram(E2ECase):
    def test_a_translate_shortcut_held_elsewhere_is_shown_as_not_active(self):
        holder = GrabHolder("y", "ctrl", "alt")  # the translate accelerator
        self.addCleanup(holder.close)
        self.assertEqual(holder.state, "held")

        app = self.start_app(settings=SETTINGS, keys={"openai": OPENAI_KEY}, ready=False)
        wait_until(lambda: app.registered(ACCELERATORS[POPUP]), timeout=15, what="the popup shortcut registered")
        shown = wait_until(lambda: app.js("settings", """
            const e = document.querySelector('[data-testid="not-active-translate"]');
            return e && e.textContent;"""), timeout=15, what="the translate shortcut shown as not active")
        self.assertIn("Not active: used by another application", shown)
        self.assertFalse(app.registered(ACCELERATORS[TRANSLATE]))
        # The one that works is not marked.
        self.assertIsNone(app.js("settings", "return document.querySelector('[data-testid=\"not-active-popup\"]')"))


class EscapeCancels(E2ECase):
    def setUp(self):
        super().setUp()
        self.app = self.start_app(settings=SETTINGS, keys={"openai": OPENAI_KEY}, key=True)
        self.standin.reset()

    def test_escape_in_the_target_cancels_and_is_the_targets_again_afterwards(self):
        app, standin = self.app, self.standin
        w = self.text_window("a slow one")
        w.own_clipboard("the user's clipboard")
        self.assertNotIn("cancel", app.app.tray_items())  # nothing runs: no cancel item, Escape not held
        standin.program("openai", lambda r: chat_reply("too late", delay=30))
        app.start_flow(w, TRANSLATE)
        wait_until(lambda: standin.recorded("openai"), timeout=15, what="request sent")
        wait_until(lambda: "cancel" in app.app.tray_items(), what="the flow reported running")

        # Escape pressed where the user is: in the target, not the loading window.
        activate(w.xid)
        w.keys()  # forget what came before
        press("Escape")
        app.wait_flow_end(timeout=10)
        app.wait_console("[LOG] [Translate] Cancelled by user")
        self.assertEqual(w.text(), "a slow one")
        self.assertEqual(app.commands("simulate_paste"), [])
        self.assertNotIn("Escape", w.keys())  # taken by the app while the flow ran
        wait_until(lambda: clipboard() == "the user's clipboard", what="the clipboard put back after the cancel")

        # The flow is over: Escape is released and reaches the target again.
        wait_until(lambda: "cancel" not in app.app.tray_items(), what="the flow reported ended")
        activate(w.xid)
        press("Escape")
        wait_until(lambda: "Escape" in w.keys(), what="Escape delivered to the target")

    def test_the_tray_item_cancels_a_running_flow(self):
        app, standin = self.app, self.standin
        w = self.text_window("slow again")
        standin.program("openai", lambda r: chat_reply("too late", delay=30))
        app.start_flow(w, TRANSLATE)
        wait_until(lambda: "cancel" in app.app.tray_items(), timeout=15, what="the cancel item shown")
        self.assertEqual(app.app.tray_items(), ["settings", "cancel", "quit"])
        app.app.tray("cancel")
        app.wait_flow_end(timeout=10)
        app.wait_console("[LOG] [Translate] Cancelled by user")
        self.assertEqual(w.text(), "slow again")
        wait_until(lambda: app.app.tray_items() == ["settings", "quit"], what="the cancel item hidden")


BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:path={path}</listen>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
"""


class BusWithoutServices:
    """A session bus of our own with no service files: no Secret Service on it."""

    def __init__(self):
        self.dir = Path(tempfile.mkdtemp(prefix="qb-bus."))
        (self.dir / "bus.conf").write_text(BUS_CONFIG.format(path=self.dir / "bus"))
        self.proc = subprocess.Popen(["dbus-daemon", "--nofork", f"--config-file={self.dir / 'bus.conf'}"],
                                     stderr=subprocess.DEVNULL)
        wait_until(lambda: (self.dir / "bus").exists(), what="private bus")
        self.address = f"unix:path={self.dir / 'bus'}"

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)
        subprocess.run(["rm", "-rf", str(self.dir)])


class ProfileWithoutKeyring(Profile):
    def __init__(self, bus):
        super().__init__()
        self.bus = bus

    def env(self):
        return {**super().env(), "DBUS_SESSION_BUS_ADDRESS": self.bus.address}


SAVED = "const e = document.querySelector('.save-indicator.saved'); return !!e && e.textContent === '✓ Saved';"
NOTICE = "API keys cannot be stored on this desktop"


class NoSecretService(E2ECase):
    def test_typed_key_is_used_saves_succeed_and_the_notice_is_shown_once(self):
        bus = BusWithoutServices()
        self.addCleanup(bus.close)
        profile = ProfileWithoutKeyring(bus)
        self.addCleanup(profile.remove)
        profile.write_config(self.standin.config())
        profile.write_settings(SETTINGS)
        app = E2EApp(profile)
        self.addCleanup(app.close)
        app.wait_ready(provider="openai")

        typed = "sk-typed-in-this-session-7d1e"
        app.set_value('input[aria-label="API key"]', typed)
        wait_until(lambda: app.js("settings", SAVED), timeout=15, what="✓ Saved after typing the key")
        app.set_value('select[aria-label="Target language"]', "fr")
        wait_until(lambda: profile.read_settings()["settings"]["targetLang"] == "fr", what="settings written")
        wait_until(lambda: app.js("settings", SAVED), timeout=15, what="✓ Saved after a change")

        self.standin.reset()
        w = self.text_window("hello")
        app.start_flow(w, TRANSLATE)
        wait_until(lambda: w.text() == "French: hello", timeout=20, what="translated with the typed key")
        # The flow's request (the key test sent one of its own when the key was typed).
        chats = [r for r in self.standin.recorded("openai") if b"hello" in r.body]
        self.assertEqual(len(chats), 1, chats)
        self.assertEqual(chats[0].headers["authorization"], "Bearer " + typed)
        self.assertIn(NOTICE, app.js("settings", "return document.querySelector('[data-testid=\"status-notice\"]').title"))

        notices = [line for line in app.console() if NOTICE in line]
        self.assertEqual(len(notices), 1, app.console())
        self.assertEqual([l for l in app.console() if "credential store" in l.lower()], [])
        # Kept in memory only.
        self.assertEqual(profile.files_containing(typed), [])


if __name__ == "__main__":
    import unittest
    unittest.main()
