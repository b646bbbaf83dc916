#!/usr/bin/env python3
"""Translate Screen Area: press → overlay up, and release → popup showing the
recognised original, for a 600 × 200 area of clear text; beside it
`tesseract`'s own command-line time on the same image, in the same run.
Runs under a private desktop (bench/screen_area.sh)."""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "support"))
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from harness import ACCELERATORS, ENHANCE, POPUP, TRANSLATE, Profile, E2EApp, StandIn, keyring_set, xdotool  # noqa: E402
from qbapp import wait_until  # noqa: E402

PICTURE = ROOT / "tests" / "support" / "text_picture.py"
LINES = [
    ("DejaVu Sans 15px", "Screen text in a clear font, as an application shows it."),
    ("DejaVu Sans 15px", "The area is read by Tesseract with the English pack,"),
    ("DejaVu Sans 15px", "then translated and shown in the popup window."),
]
AREA = (600, 200)
CLEAR_POPUP = """
  await window.webkit.messageHandlers.quillbox.postMessage(JSON.stringify({kind: 'emit', name: 'translation-result',
      args: {payload: {original: '-', translated: '-', sourceLang: 'en', targetLang: 'de'}}}));
  return true;
"""


def popup_original(app):
    try:
        return app.js("popup", "const o = document.querySelector('.popup-original'); return o ? o.value : ''") or ""
    except RuntimeError:  # no popup window yet
        return ""


def overlay_up():
    return subprocess.run(["xdotool", "search", "--name", "^Screen area$"], capture_output=True, text=True).stdout.strip()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=str(ROOT / "build"))
    ap.add_argument("--runs", type=int, default=7)
    args = ap.parse_args()
    os.environ["QB_BUILD_DIR"] = args.build

    standin = StandIn()
    profile = Profile()
    profile.write_config(standin.config())
    profile.write_settings({"provider": "openai", "model": "gpt-4o-mini", "sourceLang": "en", "targetLang": "de",
                            "shortcut": ACCELERATORS[TRANSLATE], "popupShortcut": ACCELERATORS[POPUP],
                            "enhanceShortcut": ACCELERATORS[ENHANCE], "soundEnabled": False,
                            "screenAreaShortcut": "Control+Alt+O"})
    keyring_set("openai", "sk-bench-0123456789abcdef")
    app = E2EApp(profile)
    app.wait_ready(provider="openai", key=True)
    wait_until(lambda: app.registered("Control+Alt+O"), timeout=15, what="screen-area shortcut")

    pic = subprocess.Popen([sys.executable, str(PICTURE)] + [f"{f}|{t}" for f, t in LINES],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    x, y, w, h = map(int, pic.stdout.readline().split()[1:])
    for _ in LINES:
        pic.stdout.readline()
    x0, y0 = x + 2, y + 2
    x1, y1 = x0 + AREA[0], y0 + AREA[1]
    expected = LINES[0][1]

    # The same image for tesseract's command line.
    image = Path(tempfile.mkdtemp()) / "area.png"
    subprocess.run(["import", "-window", "root", "-crop", f"{AREA[0]}x{AREA[1]}+{x0}+{y0}", str(image)], check=True)

    overlay_ms, popup_ms, cli_ms, cli1_ms = [], [], [], []
    for run in range(args.runs + 1):
        app.app.command_log(clear=True)
        # The last run's original must not pass for this one's.
        app.js("settings", CLEAR_POPUP)
        wait_until(lambda: expected not in popup_original(app), what="popup cleared")
        t0 = time.monotonic()
        xdotool("key", "ctrl+alt+o")
        wait_until(overlay_up, timeout=10, interval=0.005, what="overlay")
        t1 = time.monotonic()
        time.sleep(0.3)
        xdotool("mousemove", str(x0), str(y0), "mousedown", "1", "mousemove", str(x1), str(y1))
        t2 = time.monotonic()
        xdotool("mouseup", "1")
        wait_until(lambda: expected in popup_original(app), timeout=20, interval=0.005,
                   what="recognised original in the popup")
        t3 = time.monotonic()
        app.wait_flow_end()
        subprocess.run(["xdotool", "key", "Escape"])  # closes the popup
        time.sleep(0.5)
        c0 = time.monotonic()
        out = subprocess.run(["tesseract", str(image), "-", "-l", "eng"], capture_output=True, text=True)
        c1 = time.monotonic()
        # The same with one OpenMP thread, as the app reads.
        subprocess.run(["tesseract", str(image), "-", "-l", "eng"], capture_output=True, text=True,
                       env=dict(os.environ, OMP_THREAD_LIMIT="1"))
        c2 = time.monotonic()
        if expected not in out.stdout.replace("\n", " "):
            print("tesseract CLI read:", out.stdout, file=sys.stderr)
        if run == 0:
            continue  # the first run loads the packs
        overlay_ms.append((t1 - t0) * 1000)
        popup_ms.append((t3 - t2) * 1000)
        cli_ms.append((c1 - c0) * 1000)
        cli1_ms.append((c2 - c1) * 1000)

    med = statistics.median
    print(f"runs: {args.runs} (after one unmeasured)")
    print(f"press → overlay shown:                         median {med(overlay_ms):6.0f} ms  (max {max(overlay_ms):.0f})")
    print(f"release → popup shows the recognised original: median {med(popup_ms):6.0f} ms  (max {max(popup_ms):.0f})")
    both = [o + p for o, p in zip(overlay_ms, popup_ms)]
    print(f"press → popup, the user's drag left out:       median {med(both):6.0f} ms  (max {max(both):.0f})")
    print(f"tesseract CLI, same {AREA[0]}x{AREA[1]} image, eng:       median {med(cli_ms):6.0f} ms  (max {max(cli_ms):.0f})")
    print(f"  the same, OMP_THREAD_LIMIT=1:                median {med(cli1_ms):6.0f} ms  (max {max(cli1_ms):.0f})")
    print(f"OMP_THREAD_LIMIT of the app's environment: {os.environ.get('OMP_THREAD_LIMIT', 'unset (the app sets 1)')}")
    pic.stdin.close()
    app.close()
    standin.close()
    profile.remove()


if __name__ == "__main__":
    main()
