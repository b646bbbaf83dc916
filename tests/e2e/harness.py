"""What the end-to-end tests share: a target window of our own, the keyboard and
clipboard through xdotool and xclip, the keyring through secret-tool, and the
app started on a profile of its own pointed at the stand-in."""
import json
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from qbapp import App, wait_until
from textwindow import TextWindow
from standin import ROOT_PATHS, StandIn

APP_ID = "com.lumotranslate.app"
KEY_SCHEMA = "com.lumotranslate.app.ApiKey"  # the xdg:schema attribute of our keyring items
PROVIDERS = list(ROOT_PATHS)
# A fresh profile's accelerators on Linux: Ctrl+Alt with letters no common
# desktop binds (Ctrl+Alt+T opens a terminal on most of them).
TRANSLATE, POPUP, ENHANCE = "ctrl+alt+y", "ctrl+alt+p", "ctrl+alt+e"
ACCELERATORS = {TRANSLATE: "Control+Alt+Y", POPUP: "Control+Alt+P", ENHANCE: "Control+Alt+E"}
RESET_DELAY = 2.0  # the busy flag stays set this long after a successful replace
REPEAT_GAP = 0.25  # a press this soon after the one before is a held key's repeat


# -- the desktop ----------------------------------------------------------------

def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True, timeout=15, check=True).stdout


def activate(xid):
    xdotool("windowactivate", "--sync", xid)


def active_window():
    out = subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True, timeout=15).stdout.strip()
    return int(out) if out else 0


def press(chord):
    xdotool("key", chord)


def clipboard():
    """The clipboard's text, or None when nobody offers one."""
    r = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, timeout=10)
    return r.stdout.decode() if r.returncode == 0 else None


# -- the keyring ----------------------------------------------------------------

def keyring_set(account, secret):
    subprocess.run(["secret-tool", "store", f"--label=LumoTranslate API key ({account})", "xdg:schema", KEY_SCHEMA,
                    "account", account], input=secret.encode(), check=True, timeout=15)


def keyring_get(account):
    r = subprocess.run(["secret-tool", "lookup", "xdg:schema", KEY_SCHEMA, "account", account],
                       capture_output=True, timeout=15)
    return r.stdout.decode() if r.returncode == 0 else None


def keyring_clear():
    for account in PROVIDERS:
        subprocess.run(["secret-tool", "clear", "xdg:schema", KEY_SCHEMA, "account", account],
                       capture_output=True, timeout=15)


# -- the app --------------------------------------------------------------------

# Reads the console pane's lines.
CONSOLE_LINES = "return [...document.querySelectorAll('.console-line')].map(e => e.textContent)"

# Asks the host for a platform service from inside the page, as the page's own code does.
SERVICE_CALL = """
  const raw = await window.webkit.messageHandlers.quillbox.postMessage(
      JSON.stringify({kind: 'service', name: %s, args: %s}));
  const reply = JSON.parse(raw);
  if (!reply.ok) throw new Error(reply.error);
  return reply.value === undefined ? null : reply.value;
"""

# Sets a form control's value the way a user's input does, so React sees it.
SET_VALUE = """
  const el = document.querySelector(%s);
  if (!el) throw new Error('no element ' + %s);
  const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, %s);
  el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? 'change' : 'input', {bubbles: true}));
  return true;
"""

CLICK = """
  const el = [...document.querySelectorAll(%s)].find(e => %s === null || e.textContent.trim() === %s);
  if (!el) throw new Error('nothing to click: ' + %s);
  el.click();
  return true;
"""


# The console lines with which a flow ends: done, failed, cancelled.
FLOW_END_LINES = ("SUCCESS!", "ERROR:", "Cancelled by user")

class Profile:
    """The per-user folders of one simulated user: data (settings.json), config, cache."""

    def __init__(self):
        self.root = Path(tempfile.mkdtemp(prefix="qb-e2e."))
        for d in ("data", "config", "cache"):
            (self.root / d).mkdir()

    @property
    def settings_path(self):
        return self.root / "data" / APP_ID / "settings.json"

    @property
    def config_path(self):
        return self.root / "config" / APP_ID / "config.json"

    def write_config(self, doc):
        self.config_path.parent.mkdir(parents=True, exist_ok=True)
        self.config_path.write_text(json.dumps(doc, indent=2))

    def write_settings(self, content):
        """A record (dict, stored under "settings") or the file's raw text."""
        self.settings_path.parent.mkdir(parents=True, exist_ok=True)
        text = content if isinstance(content, str) else json.dumps({"settings": content}, indent=2)
        self.settings_path.write_text(text)

    def read_settings(self, ordered=False):
        text = self.settings_path.read_text()
        return json.loads(text, object_pairs_hook=(lambda p: p) if ordered else None)

    def env(self):
        return {"XDG_DATA_HOME": str(self.root / "data"), "XDG_CONFIG_HOME": str(self.root / "config"),
                "XDG_CACHE_HOME": str(self.root / "cache")}

    def files_containing(self, needle):
        hits = []
        for path in self.root.rglob("*"):
            if path.is_file() and needle.encode() in path.read_bytes():
                hits.append(str(path))
        return hits

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class E2EApp:
    """The test build of the app on a profile, with the flows' conveniences."""

    def __init__(self, profile):
        self.profile = profile
        self.app = App(env=profile.env())
        self.app.wait_page("settings")

    # -- pages ----------------------------------------------------------------
    def js(self, label, body):
        return self.app.js(label, body)

    def service(self, name, **args):
        return self.js("settings", SERVICE_CALL % (json.dumps(name), json.dumps(args)))

    def registered(self, accelerator):
        return self.service("shortcuts.is_registered", accelerator=accelerator)

    def wait_ready(self, provider="builtin", key=False, accelerators=(TRANSLATE, POPUP)):
        """Waits until the stored settings are applied and the accelerators are taken."""
        def applied():
            return self.js("settings", """
                const p = document.querySelector('select[aria-label="Provider"]');
                const k = document.querySelector('input[aria-label="API key"]');
                return {provider: p && p.value, key: k ? k.value : null};""")
        wait_until(lambda: applied()["provider"] == provider and (not key or applied()["key"]),
                   timeout=15, what=f"settings loaded (provider {provider})")
        if key:
            # A loaded key is not tested at start any more (only a changed one is, or on request);
            # a test still running would add its own request to the stand-in's record.
            wait_until(lambda: self.js("settings", "const e = document.querySelector('[data-testid=\"key-test\"]');"
                                                   "return e && e.dataset.state") != "testing",
                       timeout=15, what="no key test running")
        for chord in accelerators:
            wait_until(lambda: self.registered(ACCELERATORS[chord]), timeout=15, what=f"{chord} registered")

    def set_value(self, selector, value, label="settings"):
        s = json.dumps(selector)
        return self.js(label, SET_VALUE % (s, s, json.dumps(value)))

    def click(self, selector, text=None, label="settings", timeout=10):
        """Clicks the element, waiting for it a while: tabs come in chunks of their own."""
        s, t = json.dumps(selector), json.dumps(text)
        deadline = time.monotonic() + timeout
        while True:
            try:
                return self.js(label, CLICK % (s, t, t, s))
            except RuntimeError as e:
                if "nothing to click" not in str(e) or time.monotonic() > deadline:
                    raise
                time.sleep(0.05)

    def console(self):
        return self.js("settings", CONSOLE_LINES)

    def clear_console(self):
        self.click(".console-clear")

    def wait_console(self, text, timeout=15):
        return wait_until(lambda: [l for l in self.console() if text in l], timeout=timeout,
                          what=f"console line with {text!r}")

    # -- host commands --------------------------------------------------------
    def commands(self, name=None):
        return [c for c in self.app.command_log() if name is None or c["name"] == name]

    def sounds(self):
        return [c["args"].get("soundType") for c in self.commands("play_sound")]

    def wait_command(self, name, timeout=15, **args):
        def found():
            return [c for c in self.commands(name) if all(c["args"].get(k) == v for k, v in args.items())]
        return wait_until(found, timeout=timeout, what=f"{name} {args or ''}".strip())[-1]

    def target_app(self):
        """The host's answer: {"name": ..., "terminal": ...}."""
        return self.app.command("get_target_app")

    def focus(self, window):
        """Puts the target in front and waits until the app monitor has taken it as the target."""
        activate(window.xid)
        name = window.app_name()
        wait_until(lambda: self.target_app()["name"] == name, timeout=10, what=f"target application {name}")
        return name

    def start_flow(self, window, chord):
        """Focuses the target, forgets earlier commands, presses the accelerator."""
        self.focus(window)
        self.app.command_log(clear=True)
        press(chord)

    def wait_flow_end(self, timeout=30):
        """Waits for the end of the flow the last press started: the loading window hidden, or,
        where it never came (a quick answer on a desktop where it would take the focus), the end cue."""
        def ended():
            if self.commands("hide_loading"):
                return True
            if self.commands("show_loading"):
                return False
            # The console of the last flow: from its start line on, a line that ends it.
            lines = self.console()
            starts = [i for i, line in enumerate(lines) if "] Starting" in line]
            last = lines[starts[-1]:] if starts else []
            return any(end in line for line in last for end in FLOW_END_LINES)
        return wait_until(ended, timeout=timeout, what="the end of the flow (hide_loading, or its last console line)")

    def wait_out_repeat_gap(self):
        """Waits until a press can no longer pass for a repeat of the one that started the flow."""
        start = self.wait_command("play_sound", soundType="start")
        left = start["at"] / 1000.0 + REPEAT_GAP + 0.1 - time.monotonic()
        if left > 0:
            time.sleep(left)

    def settle_after_success(self):
        """Waits out the busy flag, which a successful replace keeps for 2 s after its success cue."""
        success = self.wait_command("play_sound", soundType="success")
        left = success["at"] / 1000.0 + RESET_DELAY + 0.3 - time.monotonic()
        if left > 0:
            time.sleep(left)

    def windows(self):
        return self.app.windows()

    def close(self):
        if self.app.sock:
            self.app.reader.close()
        self.app.close()


class E2ECase(unittest.TestCase):
    """One stand-in for the class; each test may start apps on fresh profiles."""

    @classmethod
    def setUpClass(cls):
        cls.standin = StandIn()

    @classmethod
    def tearDownClass(cls):
        cls.standin.close()

    def setUp(self):
        self.standin.reset()
        keyring_clear()

    def start_app(self, settings=None, keys=None, config=None, profile=None, ready=True, **ready_args):
        """Starts the app on a profile seeded with a settings record and keyring keys."""
        profile = profile or self.new_profile()
        profile.write_config(config if config is not None else self.standin.config())
        if settings is not None:
            profile.write_settings(settings)
        for account, secret in (keys or {}).items():
            keyring_set(account, secret)
        app = E2EApp(profile)
        self.addCleanup(app.close)
        self.addCleanup(self._tell_on_failure, app)
        if ready:
            if "provider" not in ready_args and isinstance(settings, dict) and settings.get("provider"):
                ready_args["provider"] = settings["provider"]
            app.wait_ready(**ready_args)
        return app

    def _tell_on_failure(self, app):
        """A failed test prints what the app said and did: CI keeps only the output."""
        result = getattr(getattr(self, "_outcome", None), "result", None)
        failed = [test for test, _ in getattr(result, "failures", []) + getattr(result, "errors", [])]
        if not any(test is self for test in failed):
            return
        try:
            lines, commands = app.console(), app.commands()
        except (OSError, RuntimeError, ValueError) as e:
            print(f"\n[{self.id()}] the app did not answer: {e}", file=sys.stderr)
            return
        print(f"\n[{self.id()}] console:", *lines, "commands:",
              *(f"{c['at']:.0f} {c['name']} {c['args']}" for c in commands), sep="\n  ", file=sys.stderr)

    def new_profile(self):
        profile = Profile()
        self.addCleanup(profile.remove)
        return profile

    def text_window(self, text, prgname="notepad-e2e"):
        w = TextWindow(text, prgname)
        self.addCleanup(w.close)
        return w
