#!/usr/bin/python3
"""A GTK window with one text entry, the target of the GNOME tests.
Usage: text_window.py GTK_VERSION(3|4) APP_ID TEXT
The backend is GDK_BACKEND's (wayland, or x11 for an Xwayland window).
The whole text starts selected. Prints "ready PID" once the window has the
keyboard focus. Commands on stdin, one per line:
  text        print the entry's text
  set T       replace the text with T, select it all, print "ok"
  unselect    put the cursor at the end with nothing selected, print "ok"
  keys        print the keys typed since the last "keys" ("t c"), or "-"
  focused     print "yes" or "no"
  quit        exit
"""
import os
import sys

import gi

version = sys.argv[1]
app_id, initial = sys.argv[2], sys.argv[3]
from gi.repository import GLib  # noqa: E402

# Before GTK starts: on X11 the window's class comes from it.
GLib.set_prgname(app_id)
gi.require_version("Gtk", f"{version}.0")
from gi.repository import Gtk  # noqa: E402

typed = []
announced = False


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


entry = Gtk.Entry()
entry.set_text(initial)


def on_key(*args):
    # GTK 3: (widget, event); GTK 4: (controller, keyval, keycode, state).
    keyval = args[1].keyval if version == "3" else args[1]
    from gi.repository import Gdk
    name = Gdk.keyval_name(keyval) or "?"
    if not name.startswith(("Control", "Alt", "Shift", "Super", "Meta", "ISO_")):
        typed.append(name)
    return False


if version == "3":
    window = Gtk.Window(title=app_id)
    window.add(entry)
    entry.connect("key-press-event", on_key)
else:
    window = Gtk.Window(title=app_id)
    window.set_child(entry)
    controller = Gtk.EventControllerKey()
    controller.set_propagation_phase(Gtk.PropagationPhase.CAPTURE)
    controller.connect("key-pressed", on_key)
    window.add_controller(controller)
window.set_default_size(400, 80)


def select_all():
    entry.grab_focus()
    entry.select_region(0, -1)


def on_active(*_):
    global announced
    if window.is_active() and not announced:
        announced = True
        select_all()
        say(f"ready {os.getpid()}")


def on_line(channel, condition):
    line = sys.stdin.readline()
    if not line or line.strip() == "quit":
        loop.quit()
        return False
    command, _, arg = line.rstrip("\n").partition(" ")
    if command == "text":
        say(entry.get_text())
    elif command == "set":
        entry.set_text(arg)
        select_all()
        say("ok")
    elif command == "unselect":
        entry.grab_focus()
        entry.select_region(-1, -1)
        entry.set_position(-1)
        say("ok")
    elif command == "keys":
        say(" ".join(typed) or "-")
        typed.clear()
    elif command == "focused":
        say("yes" if window.is_active() else "no")
    return True


loop = GLib.MainLoop()
window.connect("notify::is-active", on_active)
if version == "3":
    window.connect("destroy", lambda *_: loop.quit())
    window.show_all()
else:
    window.connect("close-request", lambda *_: loop.quit() or False)
    window.present()
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_line)
window.present()
loop.run()
