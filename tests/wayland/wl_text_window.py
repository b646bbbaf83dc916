"""A native GTK 3 Wayland window with one text view: the target application
of the Wayland tests and benchmark. Usage: wl_text_window.py APP_ID TEXT [plain] [stamp]
The whole text starts selected unless "plain" is given. "stamp" reports
events as they happen (CLOCK_MONOTONIC ms), each on a line of its own that
starts with "@": "@key CHORD MS" for every non-modifier key press and
"@changed MS" when the text changes other than by "set". Prints "ready" once
the window has the keyboard focus. Commands on stdin, one per line:
  text      print the buffer as one line (newlines as \\n)
  set T     replace the buffer with T and select it all, then print "ok"
  keys      print the key chords received since the last "keys"
            ("ctrl+c ctrl+v"; modifier keys alone are left out)
  focused   print "yes" or "no": whether the window has the keyboard focus
  selected  print the selected text as one line, or "-" when nothing is selected
  quit      exit
"""
import os
import sys

os.environ["GDK_BACKEND"] = "wayland"
import gi  # noqa: E402

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import GLib, Gdk, Gtk  # noqa: E402

app_id, initial = sys.argv[1], sys.argv[2].replace("\\n", "\n")
plain = "plain" in sys.argv[3:]
stamping = "stamp" in sys.argv[3:]
setting = False
GLib.set_prgname(app_id)
chords = []
announced = False


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


window = Gtk.Window(title=app_id)
window.set_default_size(500, 300)
view = Gtk.TextView()
buffer = view.get_buffer()
window.add(view)


def select_all():
    buffer.select_range(buffer.get_start_iter(), buffer.get_end_iter())


MODIFIER_KEYS = {"Control_L", "Control_R", "Shift_L", "Shift_R", "Alt_L", "Alt_R", "Super_L", "Super_R", "Meta_L",
                 "Meta_R", "ISO_Level3_Shift", "Caps_Lock", "Num_Lock"}


def on_key(widget, event):
    # GTK on Wayland does not set is_modifier: the key's name tells.
    if event.is_modifier or Gdk.keyval_name(event.keyval) in MODIFIER_KEYS:
        return False
    parts = []
    if event.state & Gdk.ModifierType.CONTROL_MASK:
        parts.append("ctrl")
    if event.state & Gdk.ModifierType.SHIFT_MASK:
        parts.append("shift")
    if event.state & Gdk.ModifierType.MOD1_MASK:
        parts.append("alt")
    if event.state & Gdk.ModifierType.SUPER_MASK:
        parts.append("super")
    name = Gdk.keyval_name(Gdk.keyval_to_lower(event.keyval)) or "?"
    chords.append("+".join(parts + [name]))
    if stamping:
        say(f"@key {chords[-1]} {GLib.get_monotonic_time() / 1000.0:.3f}")
    return False


def on_changed(buf):
    if stamping and not setting:
        say(f"@changed {GLib.get_monotonic_time() / 1000.0:.3f}")


def on_map(widget, event):
    global announced
    if not announced:
        announced = True
        say("ready")
    return False


def on_line(source, condition):
    global setting
    line = sys.stdin.readline()
    if not line:
        Gtk.main_quit()
        return False
    line = line.rstrip("\n")
    cmd, _, arg = line.partition(" ")
    if cmd == "text":
        say(buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True).replace("\n", "\\n"))
    elif cmd == "set":
        setting = True
        buffer.set_text(arg.replace("\\n", "\n"))
        select_all()
        setting = False
        say("ok")
    elif cmd == "keys":
        say(" ".join(chords))
        chords.clear()
    elif cmd == "selected":
        bounds = buffer.get_selection_bounds()
        say(buffer.get_text(*bounds, True).replace("\n", "\\n") if bounds else "-")
    elif cmd == "focused":
        say("yes" if window.is_active() else "no")
    elif cmd == "quit":
        Gtk.main_quit()
        return False
    return True


buffer.set_text(initial)
if not plain:
    select_all()
view.connect("key-press-event", on_key)
buffer.connect("changed", on_changed)
window.connect("map-event", on_map)
window.connect("destroy", Gtk.main_quit)
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_line)
window.show_all()
view.grab_focus()
Gtk.main()
