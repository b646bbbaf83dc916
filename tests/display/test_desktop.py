"""The app as a desktop application: one instance, the command line, the way
back to the window with and without a status-bar host, notifications, and the
look of the settings window. Tray and notification server are stand-ins on the
private session bus (desktop_standins.py)."""
import subprocess
import time
import unittest
from pathlib import Path

from qbapp import App, DesktopStandIns, build_dir, wait_until

CONSOLE = "return [...document.querySelectorAll('.console-line')].map(e => e.textContent)"
STILL_RUNNING = "LumoTranslate is still running"


def launch(*args, timeout=30):
    """A later launch of the shipped app: its exit status and output."""
    r = subprocess.run([str(build_dir() / "quillbox"), *args], capture_output=True, text=True, timeout=timeout)
    return r.returncode, r.stdout, r.stderr


def choose_file_quit(app):
    app.js("settings", "[...document.querySelectorAll('button')].find(b => b.textContent === 'File').click(); return true")
    wait_until(lambda: app.js("settings", """
        const item = [...document.querySelectorAll('[role=menuitem]')].find(b => b.textContent.startsWith('Quit'));
        if (item) item.click();
        return !!item;"""), what="the File menu's Quit")


def active_window():
    return subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True).stdout.strip()


class Desktop(unittest.TestCase):
    """Each test starts its stand-ins first (the app asks for a tray at start)."""

    def setUp(self):
        self.standins = []
        self.apps = []

    def tearDown(self):
        for app in self.apps:
            app.close()
        for s in self.standins:
            s.stop()

    def desktop(self, tray=False, notifications=True):
        s = DesktopStandIns(tray=tray, notifications=notifications)
        self.standins.append(s)
        return s

    def app(self, *args):
        app = App(args=list(args))
        self.apps.append(app)
        return app

    def console(self, app):
        return app.js("settings", CONSOLE)

    def visible(self, app):
        return app.windows().get("settings", {}).get("visible", False)


class CommandLine(unittest.TestCase):
    def test_help_version_and_errors_print_and_start_nothing(self):
        for args, status, out, err in (
            (["--help"], 0, "--translate", ""),
            (["--version"], 0, "LumoTranslate 1.0.0", ""),
            (["--bogus"], 2, "", "unknown argument: --bogus"),
            (["--translate", "--quit"], 2, "", "only one of"),
        ):
            with self.subTest(args=args):
                code, stdout, stderr = launch(*args)
                self.assertEqual(code, status)
                self.assertIn(out, stdout)
                self.assertIn(err, stderr)
        self.assertNotIn("LumoTranslate", subprocess.run(["xdotool", "search", "--name", "LumoTranslate"],
                                                         capture_output=True, text=True).stdout)

    def test_tesseract_and_openmp_are_not_loaded_at_start(self):
        # Loaded at the first read: a start does not pay for them, and OpenMP
        # then takes the thread limit the app set at its start.
        app = App()
        try:
            app.wait_page("settings")
            maps = Path(f"/proc/{app.pid}/maps").read_text()
            for library in ("libtesseract", "libgomp", "liblept"):
                self.assertNotIn(library, maps)
        finally:
            app.close()

    def test_quit_with_nothing_running_starts_nothing(self):
        self.assertEqual(launch("--quit")[0], 0)
        self.assertEqual(subprocess.run(["xdotool", "search", "--name", "^LumoTranslate$"]).returncode, 1)


class OneInstance(Desktop):
    def test_second_launch_exits_0_and_brings_the_hidden_window_to_the_front(self):
        self.desktop(tray=True)
        app = self.app()
        app.wait_page("settings")
        app.js("settings", "window.__marker = 'first'; return true")
        app.command("hide_settings_window")
        wait_until(lambda: not self.visible(app), what="hidden")
        self.assertEqual(launch()[0], 0)
        wait_until(lambda: self.visible(app), what="shown again")
        xid = str(app.windows()["settings"]["xid"])
        wait_until(lambda: active_window() == xid, what="settings window focused")
        # The same page: no second copy started.
        self.assertEqual(app.js("settings", "return window.__marker"), "first")
        self.assertEqual(subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^LumoTranslate$"], capture_output=True,
                                        text=True).stdout.split(), [xid])

    def test_second_launch_re_creates_a_closed_window(self):
        self.desktop(tray=True)
        app = self.app()
        app.wait_page("settings")
        app.command("show_loading")
        app.command("hide_loading")
        app.close_window("settings")
        wait_until(lambda: "settings" not in app.windows(), what="settings destroyed")
        self.assertEqual(launch("--settings")[0], 0)
        w = wait_until(lambda: app.windows().get("settings"), what="settings re-created")
        self.assertEqual((w["width"], w["height"], w["visible"]), (850, 500, True))
        app.wait_page("settings")


class Actions(Desktop):
    def test_flow_actions_run_in_the_running_page_and_quit_ends_it(self):
        self.desktop()
        app = self.app()
        app.wait_page("settings")
        # Enhance is off on a fresh install: asked for, it is ignored as its shortcut is.
        app.command_log(clear=True)
        self.assertEqual(launch("--enhance")[0], 0)
        wait_until(lambda: "[App] Flow requested: enhance - ignored" in " ".join(self.console(app)), what="enhance ignored")
        self.assertEqual([c for c in app.command_log() if c["name"] in ("get_target_app", "simulate_copy")], [])
        for action in ("translate", "popup"):
            with self.subTest(action=action):
                app.command_log(clear=True)
                self.assertEqual(launch(f"--{action}")[0], 0)
                wait_until(lambda: f"[App] Flow requested: {action}" in " ".join(self.console(app)),
                           what=f"{action} requested")
                # The page's own flow ran: it asked the host for the target and the copy.
                wait_until(lambda: [c for c in app.command_log() if c["name"] in ("get_target_app", "simulate_copy")],
                           what=f"{action} flow started")
                # A press during a running flow is ignored: the next action waits for this flow's end.
                wait_until(lambda: [c for c in app.command_log() if c["name"] == "hide_loading"], timeout=20,
                           what=f"{action} flow ended")
        self.assertEqual(launch("--quit")[0], 0)
        self.assertEqual(app.wait_exit(10), 0)

    def test_a_first_launch_with_a_flow_runs_it_once_the_page_is_ready(self):
        self.desktop(tray=True)
        app = self.app("--translate")
        wait_until(lambda: app.windows().get("settings"), what="settings window")
        wait_until(lambda: "[App] Flow requested: translate" in " ".join(self.console(app)), timeout=20,
                   what="flow requested")
        # With a tray the flow's launch leaves the window hidden.
        self.assertFalse(self.visible(app))

    def test_minimized_hides_the_window_only_when_a_tray_shows_the_way_back(self):
        for tray in (True, False):
            with self.subTest(tray=tray):
                desktop = self.desktop(tray=tray)
                app = App(args=["--minimized"])
                try:
                    app.wait_page("settings")
                    time.sleep(0.5)
                    self.assertEqual(self.visible(app), not tray)
                finally:
                    app.close()
                    desktop.stop()


class WithoutTray(Desktop):
    def test_close_hides_once_noticed_and_a_launch_brings_it_back(self):
        desktop = self.desktop()
        app = self.app()
        app.wait_page("settings")
        app.js("settings", "window.__marker = 'kept'; return true")
        for _ in range(2):
            app.close_window("settings")
            wait_until(lambda: not self.visible(app), what="hidden")
            self.assertIn("settings", app.windows())
            self.assertIsNone(app.proc.poll())
            self.assertEqual(launch()[0], 0)
            wait_until(lambda: self.visible(app), what="back")
        app.command("hide_settings_window")
        wait_until(lambda: not self.visible(app), what="hidden by the menu")
        time.sleep(0.5)
        notices = [n for n in desktop.notifications() if n["summary"] == STILL_RUNNING]
        self.assertEqual(len(notices), 1, desktop.notifications())
        self.assertIn("applications menu", notices[0]["body"])
        self.assertIn("Quit in its File menu", notices[0]["body"])
        self.assertEqual(app.js("settings", "return window.__marker"), "kept")

    def test_file_menu_quit_quits(self):
        self.desktop()
        app = self.app()
        app.wait_page("settings")
        choose_file_quit(app)
        self.assertEqual(app.wait_exit(10), 0)

    def test_a_tray_that_appears_later_is_noticed(self):
        self.desktop()
        app = self.app()
        app.wait_page("settings")
        self.desktop(tray=True, notifications=False)
        time.sleep(1.0)  # the watcher's name reaches the app over the bus
        # Now the close follows the exit rule: the settings window was the last one.
        app.close_window("settings")
        self.assertEqual(app.wait_exit(10), 0)


class WithTray(Desktop):
    def test_file_menu_quit_only_hides(self):
        self.desktop(tray=True)
        app = self.app()
        app.wait_page("settings")
        choose_file_quit(app)
        wait_until(lambda: not self.visible(app), what="hidden")
        time.sleep(0.5)
        self.assertIsNone(app.proc.poll())

    def test_the_last_window_whichever_it_is_ends_the_app(self):
        self.desktop(tray=True)
        app = self.app()
        app.wait_page("settings")
        app.command("show_popup")
        app.wait_page("popup")
        app.close_window("settings")
        wait_until(lambda: "settings" not in app.windows(), what="settings destroyed")
        time.sleep(0.5)
        self.assertIsNone(app.proc.poll())
        app.close_window("popup")
        self.assertEqual(app.wait_exit(10), 0)


class WaylandWithoutItsProtocols(Desktop):
    """A Wayland session whose compositor offers the app nothing it can use:
    the windows open through XWayland, but no X11 grab or XTest is trusted
    there, and the app says what is missing instead of failing silently."""

    def test_the_status_bar_console_shortcuts_and_flows_say_what_is_missing(self):
        self.desktop()
        app = App(env={"WAYLAND_DISPLAY": "wayland-nowhere", "XDG_SESSION_TYPE": "wayland"})
        self.apps.append(app)
        app.wait_page("settings")
        notice = wait_until(lambda: app.js("settings", """
            const e = document.querySelector('[data-testid="status-notice"]'); return e && e.textContent;"""),
                            what="the status bar's notice")
        self.assertIn("bind the shortcuts in the desktop's keyboard settings", notice)
        self.assertIn("no copy and paste keys", notice)
        console = wait_until(lambda: " ".join(self.console(app)) if "[Desktop]" in " ".join(self.console(app)) else None,
                             what="the console's desktop lines")
        self.assertIn("[Desktop] shortcuts: desktop-commands (fallback;", console)
        self.assertIn("[Desktop] synthesized keys: missing (", console)
        remedy = wait_until(lambda: app.js("settings", """
            const e = document.querySelector('[data-testid="not-active-translate"]'); return e && e.textContent;"""),
                            what="the translate shortcut shown as not active")
        self.assertIn('"quillbox --translate"', remedy)
        # The app took no key: a grab here would fire only in X11 windows.
        self.assertEqual(subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+alt+y"]).returncode, 0)
        time.sleep(0.5)
        self.assertNotIn("Flow requested", " ".join(self.console(app)))
        # The command a desktop binding runs starts the flow, which says why it cannot copy.
        self.assertEqual(launch("--translate")[0], 0)
        error = wait_until(lambda: [line for line in self.console(app) if "[Translate] ERROR:" in line],
                           timeout=30, what="the flow's error")
        self.assertIn("offers no way to send copy and paste keys", error[0])


class Notifications(Desktop):
    def test_permission_follows_the_notification_server(self):
        app = self.app()
        app.wait_page("settings")
        ask = ("const r = JSON.parse(await window.webkit.messageHandlers.quillbox.postMessage(JSON.stringify("
               "{kind: 'service', name: 'notification.is_permission_granted', args: {}}))); return r.value")
        self.assertFalse(app.js("settings", ask))
        self.desktop()
        self.assertTrue(app.js("settings", ask))

    def test_a_failed_flow_behind_the_scenes_is_notified_and_the_click_opens_settings(self):
        desktop = self.desktop()
        app = self.app()
        app.wait_page("settings")
        app.command("hide_settings_window")
        wait_until(lambda: not self.visible(app), what="hidden")
        self.assertEqual(launch("--translate")[0], 0)
        failed = wait_until(lambda: [n for n in desktop.notifications() if n["summary"] == "Translation failed"],
                            timeout=30, what="failure notification")
        error = wait_until(lambda: [line for line in self.console(app) if "[Translate] ERROR:" in line],
                           what="console error")
        self.assertTrue(error[0].endswith(failed[0]["body"]), (error, failed))
        self.assertEqual(failed[0]["app"], "LumoTranslate")
        self.assertIn("default", failed[0]["actions"])
        desktop.invoke(failed[0]["id"], "default")
        wait_until(lambda: self.visible(app), what="settings opened by the click")


class Look(Desktop):
    def test_settings_is_dark_and_keeps_its_minimum_size_the_popup_stays_light(self):
        app = self.app()
        app.wait_page("settings")
        self.assertEqual(app.js("settings", "return getComputedStyle(document.querySelector('.settings')).colorScheme"),
                         "dark")
        xid = app.windows()["settings"]["xid"]
        subprocess.run(["xdotool", "windowsize", str(xid), "300", "200"], check=True)
        time.sleep(1.0)
        w = app.windows()["settings"]
        # Each side on its own: a tuple comparison would pass a 700×200 window.
        self.assertGreaterEqual(w["width"], 640, w)
        self.assertGreaterEqual(w["height"], 400, w)
        subprocess.run(["xdotool", "windowsize", str(xid), "640", "480"], check=True)
        wait_until(lambda: app.windows()["settings"]["width"] == 640, what="640 wide")
        # No field of the General tab reaches past the content pane or is cut inside itself.
        cut = app.js("settings", """
            const pane = document.querySelector('.content').getBoundingClientRect();
            return [...document.querySelectorAll('.content select, .content input, .content button')]
              .filter(e => e.getBoundingClientRect().width > 0)
              .filter(e => e.getBoundingClientRect().right > pane.right + 0.5 || e.scrollWidth > e.clientWidth + 1)
              .map(e => e.outerHTML.slice(0, 80));""")
        self.assertEqual(cut, [])
        app.command("show_popup")
        app.wait_page("popup")
        self.assertNotEqual(app.js("popup", "return getComputedStyle(document.body).colorScheme"), "dark")


if __name__ == "__main__":
    unittest.main()
