"""Real applications from Debian packages as targets, driven with real key
presses and mouse clicks: editors of each toolkit (GTK 3, GTK 4, Qt), a
browser's textarea, and terminals (xterm, a VTE one). For each: replace (the
rest of the document intact, the user's clipboard put back), popup (original
and translation shown), nothing selected (nothing changes)."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from harness import POPUP, TRANSLATE, E2ECase, activate, clipboard, xdotool
from qbapp import wait_until
from standin import chat_reply
from textwindow import TextWindow

SETTINGS = {"provider": "openai", "model": "gpt-4o-mini", "targetLang": "de", "soundEnabled": True,
            "loadingEnabled": True}
KEYS = {"openai": "sk-e2e-apps-0123456789abcdef"}
HERE = Path(__file__).resolve().parent

# Applications stay off the desktop portal: a test desktop has none, and
# starting one (when installed) only slows them down.
APP_ENV = {"NO_AT_BRIDGE": "1", "GTK_USE_PORTAL": "0", "GDK_DEBUG": "no-portals"}


def set_clipboard(text, selection="clipboard"):
    # xclip stays in the background as the owner: it must not hold the test's output open.
    subprocess.run(["xclip", "-i", "-selection", selection], input=text.encode(), check=True, timeout=10,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def keys(*chords):
    for chord in chords:
        xdotool("key", "--clearmodifiers", chord)


class RealWindow:
    """A window of another program: found by its WM_CLASS (or its title) once it is shown."""

    def __init__(self, argv, wm_class, cwd=None, title=None):
        self.proc = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     env={**os.environ, **APP_ENV}, start_new_session=True)
        # A browser maps helper windows of its class too: its page's title names the right one.
        how = ["--name", title] if title else ["--class", wm_class]
        self.xid = wait_until(lambda: self._find(how), timeout=60, what=f"a {title or wm_class} window")
        activate(self.xid)

    @staticmethod
    def _find(how):
        r = subprocess.run(["xdotool", "search", "--onlyvisible", *how], capture_output=True, text=True, timeout=10)
        ids = r.stdout.split()
        return int(ids[-1]) if ids else None

    def app_name(self):
        out = subprocess.run(["xprop", "-id", str(self.xid), "WM_CLASS"], capture_output=True, text=True).stdout
        return out.split('"')[3]

    def close(self):
        if self.proc.poll() is None:
            # Its own session: a browser's content processes end with it.
            try:
                os.killpg(self.proc.pid, 15)
            except ProcessLookupError:
                pass
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, 9)
                self.proc.wait()
        # A window a server of the session shows (not our child) outlives the client.
        subprocess.run(["xdotool", "windowclose", str(self.xid)], capture_output=True, timeout=10)


def other_window(case):
    """A window of our own to switch to, with nothing selected (PRIMARY stays where it is)."""
    w = TextWindow("Leave me alone", "other-e2e", plain=True)
    case.addCleanup(w.close)
    return w


# -- editors ----------------------------------------------------------------------

class Editor:
    """An application holding a few lines of text: opened on them, a line selected with keys."""

    def __init__(self, name, argv, wm_class, long_line=False, manual=False, keeps_last_break=True,
                 copy_all=("ctrl+a", "ctrl+c"), switch_away=False):
        self.name, self.argv, self.wm_class = name, argv, wm_class
        # Whether the document also gets a line of 5,000 characters to replace.
        self.long_line = long_line
        self.manual = manual
        # False: pasted plain text loses its last line break (a known limit), so a line is
        # selected without its break.
        self.keeps_last_break = keeps_last_break
        # The keys that select the whole text and copy it (Emacs has its own).
        self.copy_all = copy_all
        # Whether the row also switches to another window while the answer is pending.
        self.switch_away = switch_away

    def installed(self):
        return shutil.which(self.argv[0]) is not None

    def open(self, case, folder, lines):
        doc = folder / "doc.txt"
        doc.write_text("\n".join(lines) + "\n")
        w = RealWindow([a.replace("{doc}", str(doc)) for a in self.argv], self.wm_class, cwd=folder)
        case.addCleanup(w.close)
        self.loaded(w, lines)
        return w

    def loaded(self, w, lines):
        # Some load the file after their window is shown: keys sent before that are lost.
        wait_until(lambda: self.text(w) == "\n".join(lines), timeout=30, what=f"the text in {self.name}")

    def select_line(self, w, index, with_break=False):
        """Selects a line's text, or the line with its line break (as Shift+Down does)."""
        activate(w.xid)
        keys("ctrl+Home", *(["Down"] * index), "Home", "shift+Down" if with_break else "shift+End")

    def text(self, w):
        """The whole text, as the application copies it (this replaces the clipboard). A last
        line break is not part of it: some editors keep it implicit."""
        activate(w.xid)
        set_clipboard("")
        keys(*self.copy_all)
        try:
            text = wait_until(clipboard, timeout=5, what=f"{self.name}'s text copied")
        except AssertionError:
            return None  # nothing copied (yet)
        keys("ctrl+Home")
        return text.rstrip("\n")


class Browser(Editor):
    """A textarea on a local page in a browser started on a throwaway profile: argv holds
    {profile} and {url}; the profile's files are set up by prepare(profile)."""

    TITLE = "quillbox textarea"

    def __init__(self, name, argv, wm_class, prepare, manual=False):
        super().__init__(name, argv, wm_class, manual=manual)
        self.prepare = prepare

    def open(self, case, folder, lines):
        profile = folder / "profile"
        profile.mkdir()
        self.prepare(profile)
        page = folder / "page.html"
        body = "\n".join(lines).replace("&", "&amp;").replace("<", "&lt;")
        page.write_text(f'<!doctype html><meta charset="utf-8"><title>{self.TITLE}</title>\n'
                        f'<textarea rows="12" cols="70" autofocus>{body}</textarea>\n')
        argv = [a.replace("{profile}", str(profile)).replace("{url}", page.as_uri()) for a in self.argv]
        if NO_NETWORK:
            argv = NO_NETWORK + argv
        w = RealWindow(argv, self.wm_class, cwd=folder, title=self.TITLE)
        case.addCleanup(w.close)
        self.loaded(w, lines)  # and the textarea focused
        return w


def _no_network_prefix():
    """A browser in a network namespace of its own reaches nothing but its own loopback (the X
    server is reached through its socket file). Only where namespaces may be made."""
    try:
        ok = subprocess.run(["unshare", "-n", "true"], capture_output=True, timeout=10).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        ok = False
    return ["unshare", "-n"] if ok else []


NO_NETWORK = _no_network_prefix()

# Chromium's switches for the same: no background services, every connection through a dead proxy.
CHROMIUM_QUIET = ["--no-first-run", "--no-default-browser-check", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync", "--disable-domain-reliability",
                  "--disable-client-side-phishing-detection", "--disable-breakpad", "--metrics-recording-only",
                  "--no-pings", "--proxy-server=127.0.0.1:9", "--host-resolver-rules=MAP * ~NOTFOUND",
                  "--password-store=basic", "--disable-gpu", "--no-sandbox"]

# Manual rows (too heavy for CI) run only with QB_MANUAL_APPS=1, when installed by hand.
EDITORS = [
    Editor("mousepad", ["mousepad", "--disable-server", "{doc}"], "mousepad", long_line=True,
           switch_away=True),  # GTK 3
    Editor("gnome-text-editor", ["gnome-text-editor", "--standalone", "{doc}"], "gnome-text-editor"),  # GTK 4
    Editor("featherpad", ["featherpad", "--standalone", "{doc}"], "featherpad"),  # Qt 5
    Browser("firefox-esr", ["firefox-esr", "--no-remote", "--new-instance", "--profile", "{profile}", "{url}"],
            "firefox-esr", prepare=lambda profile: shutil.copy(HERE / "firefox_user.js", profile / "user.js")),
    # KDE Frameworks (KTextEditor, which copies the current line when nothing is selected).
    Editor("kwrite", ["kwrite", "{doc}"], "kwrite"),
    # Emacs's own keys (M-w, M-x delete-region, C-y), with and without cua-mode.
    Editor("emacs", ["emacs", "-Q", "{doc}"], "emacs", copy_all=("ctrl+x", "h", "alt+w")),
    Editor("emacs-cua", ["emacs", "-Q", "--eval", "(cua-mode 1)", "{doc}"], "emacs", copy_all=("ctrl+x", "h", "alt+w")),
    Browser("chromium", ["chromium", "--user-data-dir={profile}", *CHROMIUM_QUIET, "{url}"], "chromium",
            prepare=lambda profile: None, manual=True),
    Editor("libreoffice-writer", ["libreoffice", "--writer", "--norestore", "--nologo", "{doc}"], "libreoffice",
           manual=True, keeps_last_break=False),
]
MANUAL = os.environ.get("QB_MANUAL_APPS") == "1"

POPUP_SHOWN = """
    const o = document.querySelector('.popup-original'), t = document.querySelector('.popup-translated');
    return o && t && t.dataset.state === 'complete' && {original: o.textContent, translated: t.textContent};"""


class EditorCase:
    """Replace (the rest intact, the clipboard put back), popup, nothing selected in one application."""

    editor: Editor

    def setUp(self):
        super().setUp()
        self.app = self.start_app(settings=SETTINGS, keys=KEYS, key=False)
        self.dir = Path(tempfile.mkdtemp(prefix="qb-apps-"))
        self.addCleanup(shutil.rmtree, self.dir, True)

    def replace(self, w, lines, index, with_break):
        set_clipboard("the user's clipboard")
        self.editor.select_line(w, index, with_break)
        self.app.start_flow(w, TRANSLATE)
        self.app.wait_command("play_sound", soundType="success", timeout=30)
        self.app.wait_flow_end()
        lines[index] = "German: " + lines[index]
        wait_until(lambda: clipboard() == "the user's clipboard", what="the clipboard put back")
        self.assertEqual(self.editor.text(w), "\n".join(lines))

    def test_replace_popup_and_nothing_selected(self):
        ed = self.editor
        lines = ["first line", "Hello world", "こんにちは世界 — مرحبا بالعالم 🌍🎉", "Good evening", "last line"]
        if ed.long_line:
            lines.insert(-1, "x" * 5000)
        w = ed.open(self, self.dir, lines)

        for index in range(1, len(lines) - 1):
            if lines[index] == "Good evening":
                continue
            # The first with its line break: the break stays after the translation.
            with_break = index == 1 and ed.keeps_last_break
            with self.subTest(characters=len(lines[index]), with_break=with_break):
                self.replace(w, lines, index, with_break)

        # Switching away while the answer is pending (one editor; the first line).
        if ed.switch_away:
            with self.subTest(switching_away=True):
                self.switch_away(w, lines, 0)
                self.app.settle_after_success()

        # Popup: the original and its translation shown, the translation left on the clipboard.
        set_clipboard("the user's clipboard")
        ed.select_line(w, lines.index("Good evening"))
        self.app.start_flow(w, POPUP)
        shown = wait_until(lambda: self.app.js("popup", POPUP_SHOWN), timeout=30, what="result in the popup")
        self.assertEqual(shown, {"original": "Good evening", "translated": "German: Good evening"})
        self.app.wait_flow_end()
        self.assertEqual(clipboard(), "German: Good evening")
        self.assertEqual(ed.text(w), "\n".join(lines))

        # Nothing selected, the cursor on a line of text (which some editors copy then): no
        # request, nothing pasted, the clipboard as the user had it.
        activate(w.xid)
        keys("ctrl+Home", "Down")
        set_clipboard("copied an hour ago")
        self.standin.reset()
        self.app.start_flow(w, TRANSLATE)
        self.app.wait_command("play_sound", soundType="error", timeout=30)
        self.app.wait_console("[Translate] ERROR: No text selected")
        self.app.wait_flow_end()
        self.assertEqual(self.standin.recorded("openai"), [])
        self.assertEqual(self.app.commands("simulate_paste"), [])
        wait_until(lambda: clipboard() == "copied an hour ago", what="the clipboard as the user had it")
        self.assertEqual(ed.text(w), "\n".join(lines))

    def switch_away(self, w, lines, index):
        """The user brings another window to the front while the answer is pending: the
        translation still replaces the line in the editor, the other window is unchanged."""
        other = other_window(self)
        self.standin.program("openai", lambda r: chat_reply("German: " + lines[index], delay=2))
        set_clipboard("the user's clipboard")
        self.editor.select_line(w, index)
        self.app.start_flow(w, TRANSLATE)
        wait_until(lambda: self.standin.recorded("openai"), timeout=15, what="the request sent")
        activate(other.xid)
        self.app.wait_command("play_sound", soundType="success", timeout=30)
        self.app.wait_flow_end()
        self.standin.program("openai", None)
        wait_until(lambda: clipboard() == "the user's clipboard", what="the clipboard put back")
        self.assertEqual(other.text(), "Leave me alone")
        lines[index] = "German: " + lines[index]
        self.assertEqual(self.editor.text(w), "\n".join(lines))
        other.close()


# -- terminals --------------------------------------------------------------------

class Terminal:
    """A terminal running an interactive bash with a plain prompt; rows selected with the mouse."""

    def __init__(self, name, argv, wm_class, row_y, manual=False, setup=None, switch_away=False, drag=False):
        self.name, self.argv, self.wm_class = name, argv, wm_class
        # Rows selected by dragging across them rather than by a triple click.
        self.drag = drag
        # The y of a text row's middle in the window, from its height (10 rows).
        self.row_y = row_y
        self.manual = manual
        self.setup = setup  # run before it starts
        # Whether the row also switches to another window while the answer is pending.
        self.switch_away = switch_away

    def installed(self):
        return shutil.which(self.argv[0]) is not None


def window_height(xid):
    out = xdotool("getwindowgeometry", xid)
    return int(out.split("Geometry:")[1].split("x")[1])


BASH = ["bash", "--noprofile", "--rcfile", "{rc}", "-i"]
TERMINALS = [
    Terminal("xterm", ["xterm", "-geometry", "80x10+0+0", "-e", *BASH], "xterm",
             row_y=lambda xid, row: 6 + row * 13 + 6, switch_away=True),
    Terminal("xfce4-terminal", ["xfce4-terminal", "--disable-server", "--geometry", "80x10+0+0", "--hide-menubar",
                                "--hide-toolbar", "--hide-scrollbar", "-x", *BASH], "xfce4-terminal",
             row_y=lambda xid, row: int((row + 0.5) * window_height(xid) / 10)),
    # Its windows belong to a server the session bus starts; --wait keeps the client until it closes.
    Terminal("gnome-terminal", ["gnome-terminal", "--wait", "--geometry", "80x10+0+0", "--hide-menubar", "--", *BASH],
             "gnome-terminal", row_y=lambda xid, row: int((row + 0.5) * window_height(xid) / 10), manual=True,
             setup=lambda: subprocess.run(["dbus-update-activation-environment", "DISPLAY"], check=True, timeout=10)),
    # Its Shift+Insert pastes the clipboard. Its toolbar (34 px) stays above the rows.
    Terminal("konsole", ["konsole", "--nofork", "--hide-menubar", "--hide-tabbar", "-p", "TerminalColumns=80",
                         "-p", "TerminalRows=10", "-e", *BASH], "konsole",
             row_y=lambda xid, row: int(34 + (row + 0.5) * (window_height(xid) - 34) / 10), drag=True),
    # Owns PRIMARY through a second X connection; draws with OpenGL (Mesa's software renderer here).
    Terminal("alacritty", ["alacritty", "-o", "window.dimensions.columns=80", "-o", "window.dimensions.lines=10",
                           "-e", *BASH], "Alacritty",
             row_y=lambda xid, row: int((row + 0.5) * window_height(xid) / 10), drag=True),
]


class TerminalCase:
    """The selection is PRIMARY, the paste Shift+Insert, only at a shell prompt."""

    terminal: Terminal

    def setUp(self):
        super().setUp()
        self.app = self.start_app(settings=SETTINGS, keys=KEYS, key=False)
        self.dir = Path(tempfile.mkdtemp(prefix="qb-term-"))
        self.addCleanup(shutil.rmtree, self.dir, True)
        rc = self.dir / "rc"
        rc.write_text("PS1='$ '\n")
        argv = [a.replace("{rc}", str(rc)) for a in self.terminal.argv]
        if self.terminal.setup:
            self.terminal.setup()
        self.term = RealWindow(argv, self.terminal.wm_class)
        self.addCleanup(self.term.close)

    def type_line(self, text):
        activate(self.term.xid)
        xdotool("type", "--delay", "5", text)
        keys("Return")

    def select_row(self, row):
        """Triple-clicks a text row of the terminal (0 is the top), or drags across it."""
        activate(self.term.xid)
        y = self.terminal.row_y(self.term.xid, row)
        if self.terminal.drag:
            width = int(xdotool("getwindowgeometry", self.term.xid).split("Geometry:")[1].split("x")[0])
            xdotool("mousemove", "--window", self.term.xid, 2, y)
            xdotool("mousedown", "1")
            for x in (width // 4, width // 2, width - 4):
                time.sleep(0.05)
                xdotool("mousemove", "--window", self.term.xid, x, y)
            time.sleep(0.05)
            xdotool("mouseup", "1")
            return
        xdotool("mousemove", "--window", self.term.xid, 20, y)
        xdotool("click", "--repeat", "3", "--delay", "80", "1")

    def read_line(self):
        """Quotes what the prompt's line holds now and writes it to a file, to read it back."""
        activate(self.term.xid)
        keys("Home")
        xdotool("type", "--delay", "5", "printf '%s' '")
        keys("End")
        xdotool("type", "--delay", "5", f"' > {self.dir}/line")
        keys("Return")
        wait_until(lambda: self.out("line") is not None, what="the edited line run")
        line = self.out("line")
        (self.dir / "line").unlink()
        return line

    def test_switching_away_while_the_answer_is_pending(self):
        """The line is replaced in the terminal the text came from, not typed into the window in front."""
        other = other_window(self)
        self.type_line("echo hello world")
        time.sleep(0.3)
        self.select_row(1)
        self.standin.program("openai", lambda r: chat_reply("German: hello world", delay=2))
        self.app.start_flow(self.term, TRANSLATE)
        wait_until(lambda: self.standin.recorded("openai"), timeout=15, what="the request sent")
        activate(other.xid)
        self.app.wait_command("play_sound", soundType="success", timeout=30)
        self.app.wait_flow_end()
        self.assertEqual(other.text(), "Leave me alone")
        self.assertEqual(self.read_line().strip(), "German: hello world", "\n".join(self.app.console()))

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
        # The console says what was read and written, should the terminal have pasted something else.
        self.assertEqual(self.out("line").strip(), "German: hello world", "\n".join(self.app.console()))
        # The line was on the clipboard too for the paste (Konsole pastes that), and it came back.
        wait_until(lambda: clipboard() == "the user's clipboard", what="the clipboard put back")

        # A program running: left alone, the translation shown instead.
        self.type_line(f"cat > {self.dir}/cat")
        time.sleep(0.3)
        self.select_row(1)
        self.app.start_flow(self.term, TRANSLATE)
        self.app.wait_command("show_popup", timeout=30)
        shown = wait_until(lambda: self.app.js("popup", POPUP_SHOWN), timeout=30, what="result in the popup")
        self.assertEqual(shown["translated"].strip(), "German: hello world")
        self.app.wait_flow_end()
        wait_until(lambda: (clipboard() or "").startswith("German: hello world"), what="the translation copied")
        activate(self.term.xid)
        xdotool("type", "--delay", "5", "typed by the user")
        keys("Return", "ctrl+d")
        wait_until(lambda: self.out("cat") == "typed by the user\n", what="cat ended by the user")

        # Nothing selected in the terminal (a selection elsewhere does not count).
        set_clipboard("copied an hour ago")
        set_clipboard("someone else's", selection="primary")
        self.standin.reset()
        self.app.start_flow(self.term, TRANSLATE)
        self.app.wait_command("play_sound", soundType="error", timeout=30)
        self.app.wait_console("[Translate] ERROR: No text selected")
        self.assertEqual(self.standin.recorded("openai"), [])
        self.assertEqual(clipboard(), "copied an hour ago")


def _class_name(name):
    return "".join(part.capitalize() for part in name.replace("-", " ").split())


def _register(row, base, attribute):
    """One test class per application, skipped when it is not installed (or is a manual row)."""
    name = _class_name(row.name)
    attributes = {attribute: row, "__doc__": f"{row.name} as the target."}
    # Switching away is tried with one terminal (a test of its own): the others leave it out.
    if base is TerminalCase and not row.switch_away:
        attributes["test_switching_away_while_the_answer_is_pending"] = None
    cls = type(name, (base, E2ECase), attributes)
    if row.manual and not MANUAL:
        cls = unittest.skip(f"{row.name}: manual matrix (QB_MANUAL_APPS=1)")(cls)
    globals()[name] = unittest.skipUnless(row.installed(), f"{row.name} is not installed")(cls)


for _editor in EDITORS:
    _register(_editor, EditorCase, "editor")
for _terminal in TERMINALS:
    _register(_terminal, TerminalCase, "terminal")
