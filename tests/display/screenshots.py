"""Renders every view of the real app (test build) on the headless desktop and
saves one PNG per scene into a folder, for a person to look at.

Run through screenshots.sh. Providers and the app's own service point at a
stand-in on 127.0.0.1, so the live key test and the model list work offline."""
import json
import os
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from qbapp import App, wait_until  # noqa: E402

OUT = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[2] / "screenshots")


class StandIn(BaseHTTPRequestHandler):
    """Answers the model list and chat completions: a key containing "bad" is
    refused, any other passes after a short think so the spinner can be seen."""

    def _send(self, body, status=200):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path.endswith("/translate/status"):
            self._send({"fallbackEnabled": True, "models": [
                {"id": "gemini-2.0-flash", "name": "Gemini 2.0 Flash", "provider": "gemini"},
                {"id": "llama-3.3-70b-versatile", "name": "Llama 3.3 70B", "provider": "groq"}]})
        else:
            self.send_error(404)

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length") or 0))
        time.sleep(1.2)
        if "bad" in self.headers.get("Authorization", ""):
            return self._send({"error": {"message": "Invalid API Key"}}, status=401)
        self._send({"choices": [{"index": 0, "message": {"role": "assistant", "content": "Halo"}}]})

    def log_message(self, *args):
        pass


def start_stand_in():
    server = ThreadingHTTPServer(("127.0.0.1", 0), StandIn)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def write_config(port):
    root = f"http://127.0.0.1:{port}"
    folder = Path(os.environ["XDG_CONFIG_HOME"]) / "com.lumotranslate.app"
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "config.json").write_text(json.dumps({
        "apiUrl": f"{root}/service",
        "apiRoots": {p: f"{root}/{p}/v1" for p in ["builtin", "openai", "openrouter", "groq", "gemini"]},
    }))


# Page helpers, run inside a page as the body of an async function.
HELPERS = """
const $ = (s) => document.querySelector(s);
const $$ = (s) => [...document.querySelectorAll(s)];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const tab = (name) => $$('[role=tab]').find((t) => t.textContent.trim() === name).click();
const menu = (name) => $$('.menu-title').find((t) => t.textContent === name).click();
const button = (name, root = document) =>
  [...root.querySelectorAll('button')].find((b) => b.textContent.trim() === name).click();
const choose = (label, value) => {
  const s = $(`select[aria-label="${label}"]`);
  s.value = value;
  s.dispatchEvent(new Event('change', { bubbles: true }));
};
const type = (label, text) => {
  const el = $(`input[aria-label="${label}"]`);
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, text);
  el.dispatchEvent(new Event('input', { bubbles: true }));
};
const key = (type, init) => window.dispatchEvent(new KeyboardEvent(type, { bubbles: true, ...init }));
const emit = (name, payload) =>
  window.webkit.messageHandlers.quillbox.postMessage(JSON.stringify({ kind: 'emit', name, args: { payload } }));
"""


class Shots:
    def __init__(self, app):
        self.app = app
        OUT.mkdir(parents=True, exist_ok=True)

    def js(self, label, body):
        return self.app.js(label, HELPERS + body)

    def shot(self, label, name, settle=0.6):
        time.sleep(settle)
        path = OUT / f"{name}.png"
        self.app.snapshot(label, path)
        print(f"  {path}")


RESULT = {
    "original": "Selamat pagi semua,\nrapat kita dipindah ke jam 10 besok.",
    "translated": "Good morning everyone,\nour meeting has been moved to 10 tomorrow.",
    "sourceLang": "auto",
    "targetLang": "en",
}


def settings_scenes(s):
    s.js("settings", "return true")
    s.shot("settings", "01-settings-general-builtin", settle=2.0)
    s.js("settings", "choose('Provider', 'openai'); await sleep(50); type('API key', 'sk-test-1234567890'); return true")
    s.shot("settings", "02-settings-general-key-testing", settle=2.0)
    s.shot("settings", "03-settings-general-key-valid", settle=1.5)
    s.js("settings", "button('Show'); choose('Provider', 'groq'); await sleep(50); type('API key', 'gsk_bad_1234567890');"
                     "return true")
    s.shot("settings", "04-settings-general-groq-key-invalid-shown", settle=3.5)
    s.js("settings", "$('.content').scrollTop = 1000; return true")
    s.shot("settings", "05-settings-general-scrolled")
    s.js("settings", "tab('Shortcuts'); return true")
    s.shot("settings", "06-settings-shortcuts")
    s.js("settings", """
      $('input[aria-label="Enhance Mode"]').click(); await sleep(50);
      button('Record', $('[data-testid=card-popup]'));
      await sleep(50);
      key('keydown', { key: 'Meta', code: 'MetaLeft', metaKey: true });
      key('keydown', { key: 'Alt', code: 'AltLeft', metaKey: true, altKey: true });
      return true""")
    s.shot("settings", "07-settings-shortcuts-recording", settle=0.3)
    s.js("settings", """
      key('keydown', { key: 'y', code: 'KeyY', metaKey: true, altKey: true });
      key('keyup', { key: 'y', code: 'KeyY', metaKey: true, altKey: true });
      return true""")
    s.shot("settings", "08-settings-shortcuts-set-toast")
    s.js("settings", "tab('Feedback'); return true")
    s.shot("settings", "09-settings-feedback", settle=4.5)
    s.js("settings", "tab('Tutorial'); return true")
    s.shot("settings", "10-settings-tutorial")
    s.js("settings", "$('.content').scrollTop = 1000; return true")
    s.shot("settings", "11-settings-tutorial-scrolled")
    s.js("settings", "tab('General'); await sleep(50); menu('File'); return true")
    s.shot("settings", "12-settings-menu-file")
    s.js("settings", "menu('View'); return true")
    s.shot("settings", "13-settings-menu-view")
    s.js("settings", "$$('.menu-item')[0].click(); return true")
    s.shot("settings", "14-settings-console-hidden")
    s.js("settings", "menu('View'); await sleep(50); $$('.menu-item')[0].click(); await sleep(50);"
                     "menu('Help'); await sleep(50); $$('.menu-item')[0].click(); return true")
    s.shot("settings", "15-settings-about", settle=1.0)
    s.js("settings", "type('Search licenses', 'react'); await sleep(50);"
                     "$$('.about-entry-line')[2].click(); return true")
    s.shot("settings", "16-settings-about-search")
    s.js("settings", "$('.about-close').click(); return true")


def popup_scenes(s):
    s.app.command("show_popup")
    wait_until(lambda: "popup" in s.app.windows(), what="popup window")
    s.app.wait_page("popup")
    s.shot("popup", "20-popup-waiting", settle=0.3)
    s.shot("popup", "21-popup-no-data", settle=3.2)
    s.js("settings", f"await emit('translation-result', {json.dumps(RESULT)}); return true")
    s.shot("popup", "22-popup-result")
    s.js("popup", "button('Copy Result'); return true")
    s.shot("popup", "23-popup-copied", settle=0.3)
    long = dict(RESULT, original=" ".join(["Teks yang panjang sekali."] * 40),
                translated=" ".join(["A very long text."] * 60))
    s.js("settings", f"await emit('translation-result', {json.dumps(long)}); return true")
    s.shot("popup", "24-popup-long-text", settle=2.0)


def loading_scenes(s):
    s.app.command("show_loading", x=None, y=None)
    wait_until(lambda: "loading" in s.app.windows(), what="loading window")
    s.app.wait_page("loading")
    s.js("settings", "await emit('loading-status', { status: 'loading', isEnhancing: false }); return true")
    s.shot("loading", "30-loading-0s", settle=0.2)
    s.shot("loading", "31-loading-3s", settle=3.0)
    s.js("settings", "await emit('loading-status', { status: 'loading', isEnhancing: true }); return true")
    s.shot("loading", "32-loading-enhancing-2s", settle=2.2)
    s.js("settings", "await emit('loading-status', { status: 'done' }); return true")
    s.shot("loading", "33-loading-done", settle=0.3)
    s.js("settings", "await emit('loading-status', { status: 'error' }); return true")
    s.shot("loading", "34-loading-error", settle=0.3)
    # The window as the X server shows it, frame and all.
    xid = s.app.windows()["loading"]["xid"]
    path = OUT / "35-loading-window-on-screen.png"
    s.js("settings", "await emit('loading-status', { status: 'loading' }); return true")
    time.sleep(12.2)
    subprocess.run(["import", "-window", str(xid), str(path)], check=True)
    print(f"  {path}")


def main():
    server = start_stand_in()
    write_config(server.server_address[1])
    app = App(executable=os.environ.get("QB_EXECUTABLE", "quillbox-test"))
    try:
        app.wait_page("settings")
        s = Shots(app)
        settings_scenes(s)
        popup_scenes(s)
        loading_scenes(s)
    finally:
        app.close()
        server.shutdown()
    print(f"screenshots in {OUT}")


if __name__ == "__main__":
    main()
