"""Translate Screen Area from a real key press: the overlay, a drag made of
synthesized pointer events (XTest, through xdotool), Tesseract reading the
area, and the stand-in provider receiving the text read there; Escape and an
empty area send nothing."""
import subprocess
import sys
import time
from pathlib import Path

from harness import ACCELERATORS, E2ECase, POPUP, TRANSLATE, ENHANCE, press, xdotool
from qbapp import wait_until

KEY = "sk-e2e-openai-4f1c0d9e8b7a6f5e"
SCREEN_AREA = "Control+Alt+O"
SCREEN_AREA_KEYS = "ctrl+alt+o"
PICTURE = Path(__file__).resolve().parent.parent / "support" / "text_picture.py"
# The picture window draws with GTK: Debian's Python has its bindings (gi).
PYTHON = "/usr/bin/python3" if Path("/usr/bin/python3").exists() else sys.executable

SETTINGS = {
    "provider": "openai",
    "model": "gpt-4o-mini",
    "shortcut": ACCELERATORS[TRANSLATE],
    "popupShortcut": ACCELERATORS[POPUP],
    "enhanceShortcut": ACCELERATORS[ENHANCE],
    "sourceLang": "auto",
    "targetLang": "fr",
    "soundEnabled": False,
    "loadingEnabled": True,
    "screenAreaShortcut": SCREEN_AREA,
}

# Two languages in two fonts; clear type, as on a screen.
ENGLISH = "The quick brown fox jumps over the lazy dog"
GERMAN = "Zwölf Boxkämpfer jagen Viktor quer über den großen Sylter Deich"
LINES = [("DejaVu Sans 20", ENGLISH), ("DejaVu Serif 20", GERMAN)]


class Picture:
    def __init__(self, lines):
        self.proc = subprocess.Popen([PYTHON, str(PICTURE)] + [f"{f}|{t}" for f, t in lines],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        first = self.proc.stdout.readline().split()
        if not first or first[0] != "ready":
            raise AssertionError(f"picture window did not start: {first}")
        self.x, self.y, self.w, self.h = map(int, first[1:])
        self.lines = [tuple(map(int, self.proc.stdout.readline().split()[2:])) for _ in lines]

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(10)
        self.proc.stdout.close()


def overlay_up():
    found = subprocess.run(["xdotool", "search", "--name", "^Screen area$"], capture_output=True, text=True)
    return found.stdout.strip() != ""


def drag(x0, y0, x1, y1):
    xdotool("mousemove", str(x0), str(y0))
    xdotool("mousedown", "1")
    # A few steps on the way, as a hand would.
    for i in range(1, 4):
        xdotool("mousemove", str(x0 + (x1 - x0) * i // 4), str(y0 + (y1 - y0) * i // 4))
    xdotool("mousemove", str(x1), str(y1))
    xdotool("mouseup", "1")


class ScreenArea(E2ECase):
    def setUp(self):
        super().setUp()
        self.app = self.start_app(settings=SETTINGS, keys={"openai": KEY}, key=True)
        wait_until(lambda: self.app.registered(SCREEN_AREA), timeout=15, what="screen-area shortcut registered")
        self.picture = Picture(LINES)
        self.addCleanup(self.picture.close)
        self.standin.reset()

    def start(self):
        self.app.app.command_log(clear=True)
        press(SCREEN_AREA_KEYS)
        wait_until(overlay_up, timeout=10, what="the overlay")
        time.sleep(0.2)  # the overlay takes the pointer once the shortcut's keys are up

    def test_the_text_in_the_dragged_area_reaches_the_provider_and_the_popup(self):
        p = self.picture
        self.start()
        drag(p.x + 10, p.y + 10, p.x + p.w - 10, p.y + p.h - 10)
        [request] = wait_until(lambda: self.standin.recorded("openai"), timeout=30, what="the request sent")
        user = request.json()["messages"][-1]["content"]
        # Word for word, each line in its own language pack (Auto-detect: the Latin packs).
        self.assertIn(ENGLISH, user)
        self.assertIn(GERMAN, user)
        self.assertFalse(overlay_up())

        shown = wait_until(lambda: self.app.js("popup", """
            const o = document.querySelector('.popup-original'), t = document.querySelector('.popup-translated');
            return o && t && t.textContent && {original: o.value, translated: t.textContent};"""),
            timeout=15, what="the popup")
        self.assertIn(ENGLISH, shown["original"])
        self.assertTrue(shown["translated"].startswith("French: "), shown)
        # The loading window waited until the area was read: it is not in the picture.
        names = [c["name"] for c in self.app.commands()]
        self.assertLess(names.index("show_loading") if "show_loading" in names else 0, names.index("show_popup"))

    def test_escape_cancels_the_overlay_and_sends_nothing(self):
        self.start()
        press("Escape")
        wait_until(lambda: not overlay_up(), timeout=5, what="the overlay gone")
        self.app.wait_console("[Translate] Cancelled by user")
        time.sleep(0.5)
        self.assertEqual(self.standin.recorded("openai"), [])
        self.assertEqual(self.app.commands("show_popup"), [])

    def test_an_area_without_text_says_so_and_sends_nothing(self):
        p = self.picture
        self.start()
        # The margin below the last line: white only.
        drag(p.x + 5, p.y + p.h - 30, p.x + p.w - 5, p.y + p.h - 3)
        self.app.wait_console("No text found in the area", timeout=30)
        self.assertEqual(self.standin.recorded("openai"), [])
        self.assertEqual(self.app.commands("show_popup"), [])


if __name__ == "__main__":
    import unittest
    unittest.main()
