#!/usr/bin/env python3
"""Upgrade and removal of the installed package, as a user lives them.

On this machine, as root, inside the virtual desktop (tests/support/with-desktop.sh):
an older build of the package is installed and its app is set up through its
own settings window (driven over AT-SPI): an API key typed (kept in the
keyring), "Restore clipboard after replace" switched off, "Start at Login"
switched on. The newer .deb is installed over it while the app runs. Then:
the settings file, the keyring entry and the autostart entry are as the user
left them, the entry starts the installed launcher, and the new app started
from it keeps them. `apt-get remove` then takes the program and leaves every
file of the user. The package is purged at the end; the test does not run when
quillbox was installed before it (77: skipped).

Usage: test_upgrade.py BUILD_DIR DEB_DIR
"""
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from qbapp import APP_ID, app_name_owned, wait_until  # noqa: E402

import gi  # noqa: E402

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

KEY = "sk-upgrade-test-0123456789"
LAUNCHER = "/usr/bin/quillbox"


def run(*argv, check=True, quiet=False, **kw):
    if not quiet:
        print("$", " ".join(argv), flush=True)
    return subprocess.run(argv, check=check, text=True, capture_output=True, **kw)


def installed_version():
    r = run("dpkg-query", "-W", "-f=${Status} ${Version}", "quillbox", check=False)
    return r.stdout.split()[-1] if r.returncode == 0 and "install ok installed" in r.stdout else None


def apt(*args):
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    r = run("apt-get", "-y", "--no-install-recommends", *args, check=False, env=env)
    if r.returncode != 0:
        raise AssertionError(f"apt-get {' '.join(args)} failed:\n{r.stdout}\n{r.stderr}")


def older_build(deb, work):
    """The same package with an older version: what a user had before this build."""
    tree = work / "old"
    run("dpkg-deb", "-R", str(deb), str(tree))
    control = tree / "DEBIAN" / "control"
    control.write_text("".join(
        "Version: 0.9.0\n" if line.startswith("Version:") else line
        for line in control.read_text().splitlines(keepends=True)))
    out = work / "quillbox_0.9.0_old.deb"
    run("dpkg-deb", "-Zgzip", "-z1", "--root-owner-group", "-b", str(tree), str(out))
    return out


# --- the settings window over AT-SPI ---------------------------------------

def find(node, match, depth=0):
    if node is None or depth > 60:
        return None
    try:
        if match(node):
            return node
        count = node.get_child_count()
    except gi.repository.GLib.Error:
        return None
    for i in range(count):
        found = find(node.get_child_at_index(i), match, depth + 1)
        if found:
            return found
    return None


def control(role, name):
    def look():
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            found = find(app, lambda n: n.get_role_name() == role and n.get_name() == name)
            if found:
                return found
        return None
    return wait_until(look, timeout=60, interval=0.5, what=f"the {role} {name!r} of the settings window")


def is_checked(node):
    return node.get_state_set().contains(Atspi.StateType.CHECKED)


def click(node):
    assert Atspi.Action.do_action(node, 0), f"{node.get_name()!r} did not act"


def choose(combo, name):
    item = find(combo, lambda n: n.get_role_name() == "menu item" and n.get_name() == name)
    assert item, f"no {name!r} in {combo.get_name()!r}"
    click(item)


def type_into(node, text):
    Atspi.Component.grab_focus(node)
    wait_until(lambda: node.get_state_set().contains(Atspi.StateType.FOCUSED), what="focus in the key field")
    run("xdotool", "type", "--delay", "20", text)


# --- the app ------------------------------------------------------------------

class Installed:
    """The app started the way the user starts it (argv), stopped with `quillbox --quit`."""

    def __init__(self, argv, log):
        env = dict(os.environ)
        env.pop("NO_AT_BRIDGE", None)  # the settings window is driven over AT-SPI
        self.log = open(log, "w")
        self.proc = subprocess.Popen(argv, env=env, stdout=self.log, stderr=subprocess.STDOUT)
        wait_until(lambda: app_name_owned() or self.proc.poll() is not None, timeout=30, what="the app on the bus")
        assert self.proc.poll() is None, Path(log).read_text()

    def quit(self):
        run(LAUNCHER, "--quit")
        self.proc.wait(timeout=30)
        self.log.close()


def settings_file():
    return Path(os.environ["XDG_DATA_HOME"]) / APP_ID / "settings.json"


def autostart_file():
    return Path(os.environ["XDG_CONFIG_HOME"]) / "autostart" / f"{APP_ID}.desktop"


def keyring(account):
    """The app's keyring entry for `account` (a provider, or the key verdicts' own secret), or None."""
    r = run("secret-tool", "lookup", "xdg:schema", f"{APP_ID}.ApiKey", "account", account, check=False, quiet=True)
    return r.stdout if r.returncode == 0 else None


def keyring_entries():
    return {account: keyring(account) for account in ("openai", "key-verdicts-secret")}


def saved_settings():
    return json.loads(settings_file().read_text())["settings"]


def exec_line(entry):
    line = next(l for l in entry.read_text().splitlines() if l.startswith("Exec="))
    return shlex.split(line[len("Exec="):])


def main():
    if os.geteuid() != 0:
        print("SKIP: installing a package needs root")
        return 77
    if installed_version():
        print(f"SKIP: quillbox {installed_version()} is installed on this machine; the test leaves it alone")
        return 77
    deb = next(Path(sys.argv[2]).glob("quillbox_*.deb")).resolve()
    new_version = run("dpkg-deb", "-f", str(deb), "Version").stdout.strip()
    work = Path(tempfile.mkdtemp(prefix="qb-upgrade."))
    try:
        apt("install", str(older_build(deb, work)))
        assert installed_version() == "0.9.0"

        print("== the older build, set up through its settings window", flush=True)
        app = Installed([LAUNCHER], work / "old.log")
        start = control("check box", "Start at Login")
        restore = control("check box", "Restore clipboard after replace")
        assert not is_checked(start) and is_checked(restore)
        click(start)
        click(restore)
        choose(control("combo box", "Provider"), "OpenAI")
        type_into(control("password text", "API key"), KEY)
        wait_until(lambda: keyring("openai") == KEY, timeout=20, what="the key in the keyring")
        entries = keyring_entries()
        wait_until(lambda: autostart_file().exists(), what="the autostart entry")
        wait_until(lambda: saved_settings().get("restoreClipboard") is False and saved_settings().get("autoStart"),
                   timeout=20, what="the settings saved")
        before = saved_settings()
        assert before.get("provider") == "openai", before
        assert exec_line(autostart_file()) == [LAUNCHER, "--minimized"], autostart_file().read_text()

        print("== the newer build installed over it while it runs", flush=True)
        apt("install", str(deb))
        assert installed_version() == new_version
        app.quit()
        assert saved_settings() == before
        assert keyring_entries() == entries
        argv = exec_line(autostart_file())
        assert argv == [LAUNCHER, "--minimized"], argv

        print("== the new app, started as the session would at login", flush=True)
        app = Installed(argv, work / "new.log")
        assert is_checked(control("check box", "Start at Login"))
        assert not is_checked(control("check box", "Restore clipboard after replace"))
        time.sleep(1.5)  # past the settings window's save after start
        app.quit()
        after = saved_settings()
        assert {k: after.get(k) for k in ("autoStart", "restoreClipboard", "provider", "model")} == \
               {k: before.get(k) for k in ("autoStart", "restoreClipboard", "provider", "model")}, (before, after)
        assert keyring_entries() == entries

        print("== apt-get remove leaves the user's files", flush=True)
        apt("remove", "quillbox")
        assert installed_version() is None and not Path(LAUNCHER).exists()
        assert saved_settings() == after
        assert keyring_entries() == entries
        assert autostart_file().exists()
        print("OK")
        return 0
    finally:
        if run("dpkg-query", "-W", "quillbox", check=False).returncode == 0:
            apt("purge", "quillbox")
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    Atspi.init()
    sys.exit(main())
