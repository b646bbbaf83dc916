"""The host under hostile input and damaged files: bridge messages a page may
send, settings files in every broken state, and folders that refuse writes.
The app must start every time, answer every call, and lose nothing the user had."""
import json
import os
import shutil
import subprocess
import unittest

from harness import E2EApp, E2ECase
from qbapp import wait_until

DEEP = "[" * 100000 + "]" * 100000

# Routes and the arguments each requires (all strings).
REQUIRED_ARGS = {
    "clipboard.write_text": ["text"],
    "store.open": ["file"], "store.get": ["file", "key"], "store.set": ["file", "key"], "store.save": ["file"],
    "credentials.get": ["account"], "credentials.set": ["account", "secret"], "credentials.delete": ["account"],
    "shortcuts.register": ["accelerator"], "shortcuts.unregister": ["accelerator"],
    "shortcuts.is_registered": ["accelerator"],
    "http.request": ["id", "url"], "http.cancel": ["id"],
    "opener.open_url": ["url"], "notification.notify": ["title"],
}
NO_ARG_ROUTES = ["clipboard.read_text", "shortcuts.unregister_all", "autostart.enable", "autostart.disable",
                 "autostart.is_enabled", "config.get", "notification.is_permission_granted",
                 "notification.request_permission"]
JUNK = [None, 0, -1, 1e308, True, [], ["x"], {}, {"a": "b"}, "", "\u0000", "x" * 100000]


def hostile_messages():
    """(kind of fault, raw message text) pairs; every one must get an error answer."""
    out = []
    for text in ["", "{", "}", "null", "[]", "42", '"text"', "true", '{"kind":', "{'kind': 'command'}",
                 '{"kind":"command","name":"show_popup"', "\ufeff{}", "\x00", "{" * 5000, DEEP]:
        out.append(("not a message", text))
    for kind in [None, 1, [], {}, True, "", "eval", "script", "COMMAND", "command "]:
        out.append(("wrong kind", json.dumps({"kind": kind, "name": "show_popup", "args": {}})))
    for kind in ["command", "service", "emit"]:
        for name in [None, 1, [], {}, True]:
            out.append(("wrong name type", json.dumps({"kind": kind, "name": name, "args": {}})))
        for args in ["x", 1, [1], True]:
            out.append(("wrong args type", json.dumps({"kind": kind, "name": "show_popup", "args": args})))
        out.append(("nested too deeply", '{"kind":"%s","name":"x","args":{"v":%s}}' % (kind, DEEP)))
    for name in ["", "no_such_command", "show_popup ", "SHOW_POPUP", "eval", "store.get", "../show_popup", "x" * 10000]:
        out.append(("unknown command", json.dumps({"kind": "command", "name": name, "args": {}})))
    for name in ["", "no.such", "store", "store.", ".get", "store.get.x", "show_popup", "__proto__", "constructor"]:
        out.append(("unknown route", json.dumps({"kind": "service", "name": name, "args": {}})))
    for route in NO_ARG_ROUTES:
        for args in ["x", 1, [1], True]:
            out.append(("junk args", json.dumps({"kind": "service", "name": route, "args": args})))
    for route, required in REQUIRED_ARGS.items():
        out.append(("missing args", json.dumps({"kind": "service", "name": route, "args": {}})))
        for missing in required:
            others = {k: "x" for k in required if k != missing}
            out.append(("missing args", json.dumps({"kind": "service", "name": route, "args": others})))
            for junk in JUNK:
                if isinstance(junk, str):
                    continue  # a string is the right type
                out.append(("junk args", json.dumps({"kind": "service", "name": route,
                                                    "args": {**others, missing: junk}})))
    for args in [{"id": "h1", "url": "file:///etc/passwd"}, {"id": "h2", "url": "javascript:alert(1)"},
                 {"id": "h3", "url": "http://"}, {"id": "h4", "url": "http://127.0.0.1:1/", "method": 5},
                 {"id": "h5", "url": "http://127.0.0.1:1/", "headers": "x"},
                 {"id": "h6", "url": "http://127.0.0.1:1/", "headers": {"a": 1}},
                 {"id": "h7", "url": "http://127.0.0.1:1/", "headers": {"bad\r\nname": "x"}},
                 {"id": "h8", "url": "http://127.0.0.1:1/", "timeoutMs": -5},
                 {"id": "h9", "url": "http://127.0.0.1:1/", "timeoutMs": 1e300},
                 {"id": "h10", "url": "http://127.0.0.1:1/", "body": 7}]:
        out.append(("bad request", json.dumps({"kind": "service", "name": "http.request", "args": args})))
    for args in [{"file": "../settings.json"}, {"file": "/etc/passwd"}, {"file": "a/b"}, {"file": ".."},
                 {"file": "x" * 5000}]:
        for route in ["store.open", "store.save"]:
            out.append(("bad file", json.dumps({"kind": "service", "name": route, "args": args})))
    for url in ["file:///etc/passwd", "javascript:alert(1)", "data:text/html,x", "smb://h/s", "about:blank"]:
        out.append(("refused address", json.dumps({"kind": "service", "name": "opener.open_url",
                                                   "args": {"url": url}})))
    for accelerator in ["", "+", "Ctrl+", "Nope+T", "Ctrl+Alt+NoSuchKey", "x" * 1000]:
        out.append(("bad accelerator", json.dumps({"kind": "service", "name": "shortcuts.register",
                                                   "args": {"accelerator": accelerator}})))
    return out


# Posts every message from inside the settings page, as any page could, and
# counts the answers by their "ok".
POST_ALL = """
  const h = window.webkit.messageHandlers.quillbox;
  const counts = {ok: [], error: 0, unanswered: []};
  const messages = %s;
  for (let i = 0; i < messages.length; i++) {
    try {
      const reply = JSON.parse(await h.postMessage(messages[i]));
      if (reply.ok) counts.ok.push(i); else counts.error++;
    } catch (e) {
      counts.unanswered.push(i);
    }
  }
  return counts;
"""


class HostileMessages(E2ECase):
    def test_every_malformed_message_gets_an_error_answer_and_the_app_lives(self):
        app = self.start_app()
        messages = hostile_messages()
        kinds = sorted({k for k, _ in messages})
        print(f"\n{len(messages)} hostile bridge messages of {len(kinds)} kinds: {', '.join(kinds)}")
        # In slices: one page call holding everything would be a very large script.
        for start in range(0, len(messages), 50):
            chunk = messages[start:start + 50]
            counts = app.js("settings", POST_ALL % json.dumps([text for _, text in chunk]))
            self.assertEqual(counts["unanswered"], [], [chunk[i] for i in counts["unanswered"]])
            self.assertEqual(counts["ok"], [], [chunk[i][:2] for i in counts["ok"]])
            self.assertEqual(counts["error"], len(chunk))
        self.assertIsNone(app.app.proc.poll())
        self.assertIn("settings", app.windows())
        self.assertIsInstance(app.service("config.get"), dict)


# -- damaged settings files ----------------------------------------------------

VALID = {"provider": "openai", "model": "gpt-4o-mini", "shortcut": "CommandOrControl+Alt+T",
         "popupShortcut": "CommandOrControl+Alt+P", "sourceLang": "auto", "targetLang": "fr",
         "autoStart": False, "enhanceEnabled": False, "enhanceShortcut": "CommandOrControl+Alt+E",
         "soundEnabled": True, "loadingEnabled": True}


def mount_tmpfs(path, size, readonly=False):
    path.mkdir(parents=True, exist_ok=True)
    options = f"size={size}" + (",ro" if readonly else "")
    subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", str(path)], check=True, capture_output=True)


def unmount(path):
    subprocess.run(["umount", "-l", str(path)], capture_output=True)


def can_mount():
    return os.geteuid() == 0 and shutil.which("mount") is not None


class DamagedSettingsFiles(E2ECase):
    """Each file state: the app starts and shows its window; what the user had stays."""

    def start_on(self, profile):
        # One instance per session: the case before ends first, or this launch
        # would only hand its request to that one.
        if getattr(self, "_running", None):
            self._running.close()
        app = self._running = E2EApp(profile)
        self.addCleanup(app.close)
        wait_until(lambda: app.js("settings", "return !!document.querySelector('select[aria-label=\"Provider\"]')"),
                   what="settings window rendered")
        self.assertIsNone(app.app.proc.poll())
        return app

    def test_unreadable_contents_are_kept_aside_byte_for_byte(self):
        cases = {
            "truncated": json.dumps({"settings": VALID})[:-7],
            "not json": "provider = openai\n",
            "binary": "\x00\xff\xfe garbage",
            "too deep": '{"settings": %s}' % DEEP,
            "not an object": "[1, 2, 3]",
            "empty": "",
        }
        for name, content in cases.items():
            with self.subTest(name):
                profile = self.new_profile()
                profile.write_settings(content)
                self.start_on(profile)
                aside = list(profile.settings_path.parent.glob("settings.json.corrupt-*"))
                self.assertEqual(len(aside), 1, aside)
                self.assertEqual(aside[0].read_bytes(), content.encode())

    def test_a_folder_in_place_of_the_file_is_kept_aside_whole(self):
        profile = self.new_profile()
        profile.settings_path.mkdir(parents=True)
        (profile.settings_path / "keep.txt").write_text("mine")
        app = self.start_on(profile)
        app.wait_console("Failed to load settings:")
        aside = list(profile.settings_path.parent.glob("settings.json.corrupt-*"))
        self.assertEqual(len(aside), 1, aside)
        self.assertEqual((aside[0] / "keep.txt").read_text(), "mine")
        app.set_value('select[aria-label="Target language"]', "de")
        wait_until(lambda: profile.settings_path.is_file() and
                   json.loads(profile.settings_path.read_text())["settings"]["targetLang"] == "de",
                   what="settings saved in a file of their own")

    @unittest.skipUnless(can_mount(), "needs root to mount a tmpfs")
    def test_a_folder_that_refuses_writes_keeps_the_file_as_it_was(self):
        for name, readonly, size in [("read-only", True, "1m"), ("full", False, "64k")]:
            with self.subTest(name):
                profile = self.new_profile()
                data = profile.root / "data"
                # Filled before it is made read-only (a remount keeps the contents) or filled up.
                mount_tmpfs(data, size)
                self.addCleanup(unmount, data)
                profile.write_settings(VALID)
                text = profile.settings_path.read_text()
                if readonly:
                    subprocess.run(["mount", "-o", "remount,ro", str(data)], check=True, capture_output=True)
                else:
                    fd = os.open(data / "filler", os.O_WRONLY | os.O_CREAT)
                    try:
                        while os.write(fd, b"\0" * 4096) > 0:
                            pass
                    except OSError:
                        pass
                    os.close(fd)
                app = self.start_on(profile)
                wait_until(lambda: app.js("settings", "return document.querySelector("
                                                      "'select[aria-label=\"Provider\"]').value") == "openai",
                           what="stored settings applied")
                app.set_value('select[aria-label="Target language"]', "de")
                app.wait_console("Failed to save settings:")
                self.assertEqual(profile.settings_path.read_text(), text)
                self.assertIsNone(app.app.proc.poll())


if __name__ == "__main__":
    unittest.main()
