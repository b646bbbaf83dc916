#!/usr/bin/env python3
"""A window that shows known text as pixels (nothing selectable), for the
screen-area tests: one line per argument, each "FONT|TEXT" (a Pango font
description, e.g. "DejaVu Sans 20"). Prints "ready X Y W H" once drawn: the
drawing's place on the root window; then "line I X Y W H" per line. Ends on
stdin's end."""
import sys
import threading

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def main():
    lines = [a.split("|", 1) for a in sys.argv[1:]]
    win = Gtk.Window(title="text-picture")
    win.set_decorated(False)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=24)
    box.set_border_width(40)
    css = Gtk.CssProvider()
    css.load_from_data(b"window, box { background: #ffffff; } label { color: #000000; }")
    Gtk.StyleContext.add_provider_for_screen(win.get_screen(), css, Gtk.STYLE_PROVIDER_PRIORITY_USER)
    labels = []
    for font, text in lines:
        label = Gtk.Label()
        label.set_markup(f'<span font_desc="{GLib.markup_escape_text(font)}">{GLib.markup_escape_text(text)}</span>')
        label.set_xalign(0)
        box.pack_start(label, False, False, 0)
        labels.append(label)
    win.add(box)
    win.move(60, 60)
    win.show_all()

    def report():
        gdk = win.get_window()
        if not gdk or not win.get_mapped():
            return True
        x, y = gdk.get_origin()[1:]
        alloc = win.get_allocation()
        print(f"ready {x} {y} {alloc.width} {alloc.height}", flush=True)
        for i, label in enumerate(labels):
            a = label.get_allocation()
            print(f"line {i} {x + a.x} {y + a.y} {a.width} {a.height}", flush=True)
        return False

    # After the first frame is drawn.
    GLib.timeout_add(300, report)
    threading.Thread(target=lambda: (sys.stdin.read(), GLib.idle_add(Gtk.main_quit)), daemon=True).start()
    Gtk.main()


if __name__ == "__main__":
    main()
