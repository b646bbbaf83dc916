"""The offline provider (Apertium) from a real key press to the text in a
window of our own, in a network namespace with nothing but loopback
(offline_netns.sh makes it and a private desktop inside it)."""
import os
import socket
import unittest

from harness import ACCELERATORS, ENHANCE, POPUP, TRANSLATE, E2ECase, Profile
from qbapp import wait_until

SETTINGS = {
    "provider": "offline",
    "model": "",
    "shortcut": ACCELERATORS[TRANSLATE],
    "popupShortcut": ACCELERATORS[POPUP],
    "sourceLang": "en",
    "targetLang": "es",
    "enhanceEnabled": True,
    "enhanceShortcut": ACCELERATORS[ENHANCE],
    "soundEnabled": True,
    "loadingEnabled": True,
}


def only_loopback():
    """The namespace has no interface but lo, and nothing outside it can be reached."""
    # /proc/net/dev is this namespace's (sysfs may still show the machine's).
    with open("/proc/net/dev") as f:
        interfaces = [line.split(":")[0].strip() for line in f.readlines()[2:]]
    if interfaces != ["lo"]:
        return False
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.settimeout(2)
    try:
        s.connect(("192.0.2.1", 80))  # TEST-NET-1: unreachable without a route
        return False
    except OSError:
        return True
    finally:
        s.close()


class LocaleProfile(Profile):
    """A profile whose desktop session speaks `lang`."""

    def __init__(self, lang):
        super().__init__()
        self.lang = lang

    def env(self):
        return {**super().env(), "LANG": self.lang, "LC_ALL": "", "LC_MESSAGES": ""}


class Offline(E2ECase):
    @classmethod
    def setUpClass(cls):
        if os.environ.get("QB_OFFLINE_NETNS") != "1":
            raise unittest.SkipTest("runs in a network namespace of its own: tests/e2e/offline_netns.sh")
        super().setUpClass()

    def test_the_network_is_cut_off(self):
        with open("/proc/net/dev") as f:
            self.assertTrue(only_loopback(), f.read())

    def test_replace_translates_through_apertium_without_a_request(self):
        app = self.start_app(settings=SETTINGS, provider="offline",
                             accelerators=(TRANSLATE, POPUP, ENHANCE))
        self.standin.reset_requests()
        w = self.text_window("Hello world, how are you today?")
        app.start_flow(w, TRANSLATE)
        wait_until(lambda: w.text() == "Hola Mundo, cómo eres hoy?", timeout=30, what="the selection replaced")
        app.wait_flow_end()
        self.assertEqual(self.standin.recorded(), [])
        self.assertEqual(app.sounds()[-1], "success")
        app.wait_console("[LOG] [Offline] Pair: eng-spa")

    def test_popup_says_how_the_source_was_found_and_enhance_says_it_cannot(self):
        app = self.start_app(settings={**SETTINGS, "sourceLang": "auto"}, provider="offline",
                             accelerators=(TRANSLATE, POPUP, ENHANCE))
        w = self.text_window("The book is on the table.")
        app.start_flow(w, POPUP)
        note = wait_until(lambda: app.js("popup", "const n = document.querySelector('[data-testid=\"note\"]');"
                                                  "return n && n.textContent"), timeout=30, what="the popup's note")
        self.assertEqual(note, "Offline (Apertium, eng-spa): English detected, 0 of 6 words unknown")
        translated = app.js("popup", "return document.querySelector('[data-testid=\"translated\"]').textContent")
        self.assertEqual(translated, "El libro es en la mesa.")
        app.wait_flow_end()

        app.start_flow(w, ENHANCE)
        app.wait_console("[ERR] [Enhance] ERROR: The offline provider (Apertium) cannot enhance text")
        self.assertNotIn("simulate_copy", [c["name"] for c in app.commands()])
        self.assertEqual(w.text(), "The book is on the table.")

    def test_a_first_start_on_a_spanish_desktop_takes_the_offline_pair(self):
        profile = LocaleProfile("es_ES.UTF-8")
        self.addCleanup(profile.remove)
        # No service and no built-in key: nothing online answers.
        app = self.start_app(config=self.standin.config(apiUrl=""), profile=profile, provider="offline")
        app.wait_console("No online provider is set up: translating offline with Apertium (Spanish → English)")
        notice = app.js("settings", "return document.body.textContent")
        self.assertIn("No online provider is set up: translating offline with Apertium (Spanish → English).", notice)
        w = self.text_window("El gato duerme.")
        app.start_flow(w, TRANSLATE)
        try:
            wait_until(lambda: w.text() != "El gato duerme.", timeout=30, what="the selection replaced")
        except AssertionError:
            print("\n".join(app.console()))
            raise
        self.assertEqual(w.text(), "The cat sleeps.")


if __name__ == "__main__":
    unittest.main()
