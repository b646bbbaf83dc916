#!/usr/bin/python3
"""A native GTK 3 Wayland window with one text entry, the target of the KWin
tests. Usage: text_window.py APP_ID TEXT
The whole text starts selected. Prints "ready PID" once the window is active.
Commands on stdin, one per line: "text" prints the entry's text; "quit"."""
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

app_id, text = sys.argv[1], sys.argv[2]
GLib.set_prgname(app_id)
window = Gtk.Window(title="target " + app_id)
entry = Gtk.Entry()
entry.set_text(text)
window.add(entry)
window.set_default_size(400, 80)
announced = False


def on_active(*_):
    global announced
    if window.is_active() and not announced:
        announced = True
        entry.grab_focus()
        entry.select_region(0, -1)
        print("ready", os.getpid(), flush=True)


def on_line(channel, condition):
    line = sys.stdin.readline()
    if not line or line.strip() == "quit":
        Gtk.main_quit()
        return False
    if line.strip() == "text":
        print(entry.get_text(), flush=True)
    return True


window.connect("notify::is-active", on_active)
window.connect("destroy", Gtk.main_quit)
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_line)
window.show_all()
window.present()
Gtk.main()
