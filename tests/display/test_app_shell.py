"""The app shell on a real X display: start-up, the three windows, the bridge
and event bus between pages, closing and the status-item menu."""
import json
import os
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from qbapp import App, DesktopStandIns, build_dir, wait_until

# Wraps the page's receiver so the test can see what the host delivered.
RECORD_MESSAGES = """
  if (!window.__seen) {
    window.__seen = [];
    const original = window.__quillbox.receive;
    window.__quillbox.receive = (m) => { window.__seen.push(JSON.parse(m)); original(m); };
  }
  return true;
"""

RAW_CALL = """
  const reply = await window.webkit.messageHandlers.quillbox.postMessage(JSON.stringify(%s));
  return JSON.parse(reply);
"""


def raw_call(app, label, message):
    import json
    return app.js(label, RAW_CALL % json.dumps(message))


def xprop(xid, *props):
    return subprocess.run(["xprop", "-id", str(xid), *props], capture_output=True, text=True).stdout


def geometry(xid):
    out = subprocess.run(["xdotool", "getwindowgeometry", str(xid)], capture_output=True, text=True).stdout
    pos = out.split("Position: ")[1].split(" ")[0]
    size = out.split("Geometry: ")[1].strip()
    x, y = (int(v) for v in pos.split(","))
    w, h = (int(v) for v in size.split("x"))
    return x, y, w, h


def unique_colours(png):
    out = subprocess.run(["convert", str(png), "-format", "%k", "info:"], capture_output=True, text=True)
    return int(out.stdout.strip() or 0)


class StartUp(unittest.TestCase):
    def test_cold_start_shows_the_settings_window_centred_and_focused(self):
        app = App(args=["--minimized"])  # without a tray to bring it back, shown all the same
        try:
            app.wait_page("settings")
            w = app.windows()["settings"]
            # The only window shown; the popup and loading windows may be made, hidden.
            self.assertEqual([label for label, info in app.windows().items() if info["visible"]], ["settings"])
            self.assertEqual((w["title"], w["width"], w["height"]), ("LumoTranslate", 850, 480))
            self.assertTrue(w["visible"])
            self.assertTrue(w["resizable"] and w["decorated"])
            x, y, width, height = geometry(w["xid"])
            self.assertLessEqual(abs(x + width / 2 - 640), 20)  # 1280 × 800 screen
            self.assertLessEqual(abs(y + height / 2 - 400), 40)
            active = wait_until(lambda: subprocess.run(["xdotool", "getactivewindow"], capture_output=True,
                                                       text=True).stdout.strip() == str(w["xid"]),
                                what="settings window focused")
            self.assertTrue(active)
            self.assertIn('"quillbox"', xprop(w["xid"], "WM_CLASS"))
            self.assertTrue(w["uri"].startswith("quillbox://app/index.html"))
        finally:
            app.close()

    def test_settings_window_renders_its_page(self):
        app = App()
        try:
            app.wait_page("settings")
            time.sleep(1.0)
            out = Path(tempfile.mkdtemp()) / "settings.png"
            app.snapshot("settings", out)
            self.assertGreater(out.stat().st_size, 5000)
            self.assertGreater(unique_colours(out), 50, "the settings window rendered (nearly) blank")
        finally:
            app.close()

    def test_the_app_exports_no_profiler_on_the_session_bus(self):
        app = App()
        self.addCleanup(app.close)
        app.wait_page("settings")

        def introspect(path, recurse=False):
            argv = ["gdbus", "introspect", "--session", "--dest", "com.lumotranslate.app", "--object-path", path]
            r = subprocess.run(argv + (["--recurse"] if recurse else []), capture_output=True, text=True, timeout=20)
            return r.stdout

        tree = introspect("/", recurse=True)
        # What the one instance needs is there: the walk itself worked.
        self.assertIn("org.gtk.Actions", tree)
        self.assertNotIn("Profiler", tree)
        self.assertNotIn("interface", introspect("/org/gtk/Profiler"))

    def test_shipped_app_has_no_control_socket(self):
        path = Path(tempfile.mkdtemp()) / "sock"
        env = dict(os.environ, QUILLBOX_TEST_SOCKET=str(path))
        proc = subprocess.Popen([str(build_dir() / "quillbox")], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        try:
            wait_until(lambda: subprocess.run(["xdotool", "search", "--name", "^LumoTranslate$"],
                                              capture_output=True).returncode == 0, what="window")
            time.sleep(0.5)
            self.assertFalse(path.exists())
        finally:
            proc.terminate()
            proc.wait(timeout=10)


class Windows(unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.app.wait_page("settings")

    def tearDown(self):
        self.app.close()

    def wait_flow_windows(self):
        """The popup and loading windows, made hidden once the settings window has painted."""
        return wait_until(lambda: (lambda ws: ws if {"popup", "loading"} <= set(ws) else None)(self.app.windows()),
                          timeout=20, what="popup and loading made ahead")

    def test_the_flows_windows_are_made_hidden_and_hiding_them_again_changes_nothing(self):
        ahead = self.wait_flow_windows()
        for name in ("hide_popup", "hide_loading"):
            self.assertIsNone(self.app.command(name))
        now = self.app.windows()
        self.assertEqual(sorted(now), ["loading", "popup", "settings"])
        for label in ("popup", "loading"):
            self.assertFalse(now[label]["visible"])
            self.assertEqual(now[label]["xid"], ahead[label]["xid"])

    def test_popup_is_created_once_then_shown_where_it_is(self):
        app = self.app
        self.assertIsNone(app.command("show_popup"))
        app.wait_page("popup")
        first = app.windows()["popup"]
        self.assertEqual((first["title"], first["width"], first["height"]), ("Translation", 420, 450))
        self.assertIn("_NET_WM_STATE_ABOVE", xprop(first["xid"], "_NET_WM_STATE"))
        self.assertTrue(first["uri"].endswith("#/popup"))
        # The page keeps its state while hidden.
        app.js("popup", "window.__marker = 42; return true")
        subprocess.run(["xdotool", "windowmove", str(first["xid"]), "30", "40"], check=True)
        time.sleep(0.3)
        moved = geometry(first["xid"])
        app.command("hide_popup")
        wait_until(lambda: not app.windows()["popup"]["visible"], what="popup hidden")
        app.command("show_popup")
        again = app.windows()["popup"]
        self.assertEqual(again["xid"], first["xid"])
        self.assertTrue(again["visible"])
        # The window manager maps it a moment after the command returns.
        wait_until(lambda: geometry(again["xid"])[:2] == moved[:2], what=f"popup back at {moved[:2]}")
        self.assertEqual(app.js("popup", "return window.__marker"), 42)

    def test_loading_window_shown_at_a_position_or_where_it_is(self):
        app = self.app
        self.wait_flow_windows()
        app.command("show_loading", x=100.9, y=60.2)
        app.wait_page("loading")
        w = app.windows()["loading"]
        self.assertEqual((w["width"], w["height"], w["decorated"], w["resizable"]), (180, 64, False, False))
        self.assertIn("_NET_WM_STATE_ABOVE", xprop(w["xid"], "_NET_WM_STATE"))
        self.assertEqual(geometry(w["xid"])[:2], (100, 60))
        app.command("show_loading", x=300, y=200)
        wait_until(lambda: geometry(w["xid"])[:2] == (300, 200), what="moved to 300,200")
        # Without a position the window is shown where it is.
        app.command("hide_loading")
        app.command("show_loading", x=None, y=None)
        self.assertEqual(geometry(w["xid"])[:2], (300, 200))
        self.assertTrue(app.windows()["loading"]["visible"])

    def test_first_loading_window_without_position_is_centred(self):
        self.wait_flow_windows()
        self.app.command("show_loading")
        w = self.app.windows()["loading"]
        x, y, width, height = geometry(w["xid"])
        self.assertLessEqual(abs(x + width / 2 - 640), 10)
        self.assertLessEqual(abs(y + height / 2 - 400), 10)

    def test_events_reach_every_window_including_the_emitter(self):
        app = self.app
        app.command("show_loading")
        # Both pages, not only the new one: on a busy machine the settings page
        # may still be loading here.
        for label in ("settings", "loading"):
            app.wait_page(label)
            app.js(label, RECORD_MESSAGES)
        reply = raw_call(app, "loading", {"kind": "emit", "name": "bus-check", "args": {"payload": {"n": 7}}})
        self.assertEqual(reply, {"ok": True, "value": None})
        for label in ("settings", "loading"):
            seen = wait_until(lambda: app.js(label, "return window.__seen.filter(m => m.event === 'bus-check')"),
                              what=f"event in {label}")
            self.assertEqual(seen, [{"type": "event", "event": "bus-check", "payload": {"n": 7}}])

    def test_page_calls_commands_by_exact_name_only(self):
        app = self.app
        bad = raw_call(app, "settings", {"kind": "command", "name": "Hide_Popup", "args": {}})
        self.assertFalse(bad["ok"])
        self.assertIn("Hide_Popup", bad["error"])
        missing = raw_call(app, "settings", {"kind": "command", "name": "play_sound", "args": {}})
        self.assertFalse(missing["ok"])
        self.assertIn("soundType", missing["error"])
        ok = raw_call(app, "settings", {"kind": "command", "name": "play_sound", "args": {"soundType": "error"}})
        self.assertEqual(ok, {"ok": True, "value": None})

    def test_hidden_page_timers_are_not_throttled(self):
        # The flows run in the settings page while its window is hidden.
        app = self.app
        app.command("hide_settings_window")
        wait_until(lambda: not app.windows()["settings"]["visible"], what="hidden")
        time.sleep(0.5)
        # A chain of short timers, each started from the one before, as the
        # flows' waits and retries are.
        elapsed = app.js("settings", """
            const start = performance.now();
            await new Promise(done => {
                let n = 0;
                const step = () => (++n >= 20 ? done() : setTimeout(step, 10));
                setTimeout(step, 10);
            });
            return performance.now() - start;""")
        self.assertLess(elapsed, 2000, "timers of the hidden page are throttled")

    def test_pages_cannot_navigate_away_from_the_app(self):
        app = self.app
        app.js("settings", "location.href = 'http://127.0.0.1:9/elsewhere'; return true")
        time.sleep(0.5)
        self.assertTrue(app.windows()["settings"]["uri"].startswith("quillbox://app/"))
        self.assertTrue(app.js("settings", "return !!window.webkit.messageHandlers.quillbox"))


    def test_a_stored_value_that_looks_like_a_drag_is_stored(self):
        # The window drag is recognised by the message's own kind, never by its text.
        value = {"kind": "drag", "name": "start", "note": '"kind":"drag"'}
        reply = raw_call(self.app, "settings", {"kind": "service", "name": "store.set",
                                                "args": {"file": "drag-check.json", "key": "k", "value": value}})
        self.assertTrue(reply["ok"], reply)
        got = raw_call(self.app, "settings", {"kind": "service", "name": "store.get",
                                              "args": {"file": "drag-check.json", "key": "k"}})
        self.assertEqual(got, {"ok": True, "value": value})


def host_rss_mib(pid):
    """The host process's resident memory (VmRSS), in MiB."""
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024
    raise AssertionError("no VmRSS")


# Sends `count` events of `mib` MiB each through the host, one after another:
# the host hands each to every page (this one included).
EMIT_LARGE = """
  const big = 'x'.repeat(%d * 1024 * 1024);
  for (let i = 0; i < %d; i++) {
    const reply = await window.webkit.messageHandlers.quillbox.postMessage(
      JSON.stringify({kind: 'emit', name: 'large-check', args: {payload: {i, big}}}));
    if (!JSON.parse(reply).ok) return reply;
  }
  return true;
"""


class Memory(unittest.TestCase):
    def test_large_messages_to_a_page_leave_the_host_flat(self):
        app = App()
        self.addCleanup(app.close)
        app.wait_page("settings")
        # The page counts what arrived, keeping none of it.
        app.js("settings", """
          window.__large = 0;
          const original = window.__quillbox.receive;
          window.__quillbox.receive = (m) => {
            if (m.includes('"large-check"')) { window.__large++; return; }
            original(m);
          };
          return true""")

        def send(count):
            self.assertIs(app.request("js", timeout=600, label="settings", body=EMIT_LARGE % (1, count)), True)
            wait_until(lambda: app.js("settings", "return window.__large") >= count, timeout=120,
                       what=f"{count} messages delivered")
            app.js("settings", "window.__large = 0; return true")
            time.sleep(1)

        send(20)  # allocator and caches settle
        before = host_rss_mib(app.pid)
        send(150)
        after = host_rss_mib(app.pid)
        print(f"host RSS {before:.1f} -> {after:.1f} MiB over 150 messages of 1 MiB", flush=True)
        # Each message kept would cost its megabyte: 150 MiB in all.
        self.assertLess(after - before, 60, f"host RSS grew from {before:.1f} to {after:.1f} MiB")


class RecordingServer:
    """An HTTP server on 127.0.0.1 that notes every request it receives."""

    def __init__(self):
        import http.server
        import threading
        seen = self.seen = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                seen.append(self.path)
                body = b"x"
                self.send_response(200)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def close(self):
        self.server.shutdown()
        self.server.server_close()


# Each way a page could reach outside: every one must fail, and the server hear nothing.
REMOTE_LOADS = """
  const base = %s;
  const outcome = {};
  const settle = (name, p) => p.then(() => { outcome[name] = 'loaded'; }, () => { outcome[name] = 'refused'; });
  const element = (tag, attr, url) => new Promise((resolve, reject) => {
    const e = document.createElement(tag);
    e.onload = resolve; e.onerror = reject;
    e[attr] = url;
    document.body.appendChild(e);
  });
  await Promise.all([
    settle('fetch', fetch(base + '/fetch')),
    settle('image', element('img', 'src', base + '/image.png')),
    settle('script', element('script', 'src', base + '/script.js')),
    settle('style', (() => { const l = document.createElement('link'); l.rel = 'stylesheet';
      return new Promise((res, rej) => { l.onload = res; l.onerror = rej; l.href = base + '/style.css';
        document.head.appendChild(l); }); })()),
    settle('xhr', new Promise((res, rej) => { const x = new XMLHttpRequest(); x.onload = res; x.onerror = rej;
      x.open('GET', base + '/xhr'); x.send(); })),
  ]);
  return outcome;
"""


class RemoteResources(unittest.TestCase):
    def test_pages_load_nothing_from_outside_the_app(self):
        server = RecordingServer()
        self.addCleanup(server.close)
        # The server answers to anyone who asks.
        import urllib.request
        self.assertEqual(urllib.request.urlopen(server.url("/probe")).read(), b"x")
        server.seen.clear()

        app = App()
        self.addCleanup(app.close)
        app.wait_page("settings")
        outcome = app.js("settings", REMOTE_LOADS % json.dumps(server.url("")))
        self.assertEqual(outcome, {k: "refused" for k in ("fetch", "image", "script", "style", "xhr")})
        self.assertEqual(server.seen, [])
        # The app's own pages still load: the settings page is drawn.
        self.assertTrue(app.js("settings", "return !!document.querySelector('#root').children.length"))


class Closing(unittest.TestCase):
    """With a status-bar host (a stand-in): closing destroys the window."""

    def setUp(self):
        self.tray = DesktopStandIns(tray=True)

    def tearDown(self):
        self.tray.stop()

    def test_closing_the_settings_window_alone_exits_0(self):
        app = App()
        try:
            app.wait_page("settings")
            app.close_window("settings")
            self.assertEqual(app.wait_exit(10), 0)
        finally:
            app.close()

    def test_closing_with_another_window_keeps_running_and_tray_settings_recreates(self):
        app = App()
        try:
            app.wait_page("settings")
            app.command("show_loading")
            app.command("hide_loading")
            app.close_window("settings")
            wait_until(lambda: "settings" not in app.windows(), what="settings destroyed")
            time.sleep(0.5)
            self.assertIsNone(app.proc.poll())
            app.tray("settings")
            w = wait_until(lambda: app.windows().get("settings"), what="settings re-created")
            self.assertEqual((w["width"], w["height"], w["title"]), (850, 500, "LumoTranslate"))
            app.wait_page("settings")
            x, y, width, height = geometry(w["xid"])
            self.assertLessEqual(abs(x + width / 2 - 640), 20)
        finally:
            app.close()

    def test_tray_settings_brings_back_a_hidden_or_minimized_window(self):
        app = App()
        try:
            app.wait_page("settings")
            app.js("settings", "window.__marker = 'kept'; return true")
            app.command("hide_settings_window")
            wait_until(lambda: not app.windows()["settings"]["visible"], what="hidden")
            app.tray("settings")
            wait_until(lambda: app.windows()["settings"]["visible"], what="shown")
            self.assertEqual(app.js("settings", "return window.__marker"), "kept")
            app.request("minimize", label="settings")
            time.sleep(0.3)
            app.tray("settings")
            xid = app.windows()["settings"]["xid"]
            wait_until(lambda: "HIDDEN" not in xprop(xid, "_NET_WM_STATE"), what="restored")
        finally:
            app.close()

    def test_tray_quit_exits_0_at_once(self):
        app = App()
        try:
            app.wait_page("settings")
            app.command("show_popup")
            app.tray("quit")
            self.assertEqual(app.wait_exit(5), 0)
        finally:
            app.close()


if __name__ == "__main__":
    unittest.main()
