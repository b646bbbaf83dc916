"""Settings through the settings window: saved to settings.json, keys to the
Secret Service and nowhere else, the same after a restart; damaged and older files."""
import time
import unittest

from harness import ACCELERATORS, ENHANCE, POPUP, TRANSLATE, E2EApp, E2ECase, keyring_get
from qbapp import wait_until

RECORD_MEMBERS = ["provider", "model", "shortcut", "popupShortcut", "sourceLang", "targetLang", "autoStart",
                  "enhanceEnabled", "enhanceShortcut", "soundEnabled", "loadingEnabled", "customBaseUrl",
                  "customModel", "customName", "restoreClipboard", "actions", "historyEnabled",
                  "historyMaxEntries", "historyMaxDays", "historyTerminals", "historyPausedUntil", "screenAreaShortcut"]
DEFAULTS = {"provider": "builtin", "model": "llama-3.3-70b-versatile", "shortcut": ACCELERATORS[TRANSLATE],
            "popupShortcut": ACCELERATORS[POPUP], "sourceLang": "auto", "targetLang": "en",
            "autoStart": False, "enhanceEnabled": False, "enhanceShortcut": ACCELERATORS[ENHANCE],
            "soundEnabled": True, "loadingEnabled": True, "customBaseUrl": "", "customModel": "", "customName": "",
            "restoreClipboard": True,
            # The ready-made actions by name (off until the user turns them on), then the history's limits.
            "actions": [("Fix spelling and grammar", False), ("Make it formal", False), ("Make it shorter", False),
                        ("Explain", False)],
            "historyEnabled": True, "historyMaxEntries": 10000, "historyMaxDays": 90, "historyTerminals": False,
            "historyPausedUntil": 0, "screenAreaShortcut": "Control+Alt+O"}
KEY = "sk-e2e-user-typed-7d2a91c4e5f60b38"

FORM = """
  const v = (sel) => { const e = document.querySelector(sel); return e ? e.value : null; };
  return {provider: v('select[aria-label="Provider"]'), model: v('select[aria-label="Model"]'),
          source: v('select[aria-label="Source language"]'), target: v('select[aria-label="Target language"]'),
          key: v('input[aria-label="API key"]')};
"""


def saved(profile):
    try:
        record = dict(profile.read_settings()["settings"])
    except (FileNotFoundError, ValueError, KeyError):
        return None
    if isinstance(record.get("actions"), list):
        record["actions"] = [(a.get("name"), a.get("enabled")) for a in record["actions"]]
    return record


class Settings(E2ECase):
    def test_changes_are_saved_keys_go_to_the_keyring_and_a_restart_shows_them(self):
        app = self.start_app()
        profile = app.profile
        wait_until(lambda: saved(profile) == DEFAULTS, what="defaults saved after start")
        self.assertTrue(profile.settings_path.read_text().startswith('{\n  "settings": {\n    "'))  # two spaces

        changed = time.time()
        app.set_value('select[aria-label="Target language"]', "ja")
        wait_until(lambda: (saved(profile) or {}).get("targetLang") == "ja", what="target language saved")
        # Saved once the settings have been still for 500 ms, not at the change itself.
        self.assertGreaterEqual(profile.settings_path.stat().st_mtime - changed, 0.45)

        app.set_value('select[aria-label="Provider"]', "openai")
        wait_until(lambda: app.js("settings", FORM)["key"] is not None, what="key field shown")
        app.set_value('input[aria-label="API key"]', KEY)
        wait_until(lambda: keyring_get("openai") == KEY, what="key in the Secret Service")
        wait_until(lambda: (saved(profile) or {}).get("provider") == "openai", what="provider saved")
        self.assertEqual(saved(profile)["model"], "gpt-4o-mini")
        self.assertNotIn("apiKeys", saved(profile))
        self.assertEqual(profile.files_containing(KEY), [])
        self.assertFalse([line for line in app.console() if KEY in line])

        app.app.tray("quit")
        self.assertEqual(app.app.wait_exit(10), 0)

        again = E2EApp(profile)
        self.addCleanup(again.close)
        again.wait_ready(provider="openai", key=True)
        self.assertEqual(again.js("settings", FORM),
                         {"provider": "openai", "model": "gpt-4o-mini", "source": "auto", "target": "ja", "key": KEY})

    def test_the_saved_record_keeps_its_member_order(self):
        # The record crosses the bridge and the store as parsed JSON; neither may sort it.
        app = self.start_app()
        wait_until(lambda: saved(app.profile) == DEFAULTS, what="defaults saved after start")
        text = app.profile.settings_path.read_text()
        self.assertTrue(text.startswith('{\n  "settings": {\n    "provider": '), text)  # two-space indentation
        document = app.profile.read_settings(ordered=True)
        self.assertEqual([name for name, _ in document], ["settings"])
        self.assertEqual([name for name, _ in document[0][1]], RECORD_MEMBERS)

    def test_a_damaged_settings_file_is_kept_aside_and_the_defaults_apply(self):
        profile = self.new_profile()
        damaged = '{"settings": {"provider": "openai", "targetLang": "fr"'
        profile.write_settings(damaged)
        app = self.start_app(profile=profile, provider="builtin")
        aside = list(profile.settings_path.parent.glob("settings.json.corrupt-*"))
        self.assertEqual(len(aside), 1, aside)
        self.assertEqual(aside[0].read_text(), damaged)
        self.assertEqual(app.js("settings", FORM)["target"], "en")
        app.wait_console("[ERR] Failed to load settings:")
        wait_until(lambda: saved(profile) == DEFAULTS, what="a fresh file with the defaults")

    def test_keys_an_older_version_kept_in_the_file_move_to_the_keyring(self):
        older = dict({name: DEFAULTS[name] for name in RECORD_MEMBERS[:15]}, provider="openai", model="gpt-4o", targetLang="fr",
                     apiKeys={"builtin": None, "openai": KEY, "openrouter": "", "groq": "gsk-e2e-groq-key",
                              "gemini": None})
        app = self.start_app(settings=older, key=True)
        self.assertEqual(app.js("settings", FORM),
                         {"provider": "openai", "model": "gpt-4o", "source": "auto", "target": "fr", "key": KEY})
        wait_until(lambda: keyring_get("openai") == KEY and keyring_get("groq") == "gsk-e2e-groq-key",
                   what="keys moved to the Secret Service")
        self.assertIsNone(keyring_get("openrouter"))
        # The next save writes the record without them.
        app.set_value('select[aria-label="Source language"]', "es")
        wait_until(lambda: (saved(app.profile) or {}).get("sourceLang") == "es", what="saved")
        self.assertNotIn("apiKeys", saved(app.profile))
        self.assertEqual(app.profile.files_containing(KEY), [])
        self.assertEqual(app.profile.files_containing("gsk-e2e-groq-key"), [])


if __name__ == "__main__":
    unittest.main()
