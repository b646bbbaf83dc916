#!/usr/bin/python3
"""A clipboard owner that is stuck on one format, as an office suite busy
rendering an image: it owns CLIPBOARD, lists TARGETS, UTF8_STRING and a slow
format, answers the text at once and never answers the slow format.
Usage: stuck_clipboard_owner.py TEXT [FORMAT]  (FORMAT: image/png by default).
Prints "ready" once it owns the clipboard; exits when it loses it."""
import sys

from Xlib import X, Xatom, display
from Xlib.protocol import event


def main():
    text = sys.argv[1].encode()
    d = display.Display()
    atom = d.intern_atom
    clipboard, targets, utf8 = atom("CLIPBOARD"), atom("TARGETS"), atom("UTF8_STRING")
    stuck = atom(sys.argv[2] if len(sys.argv) > 2 else "image/png")
    win = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    win.set_selection_owner(clipboard, X.CurrentTime)
    d.flush()
    if d.get_selection_owner(clipboard) != win:
        return 1
    print("ready", flush=True)

    def notify(req, prop):
        req.requestor.send_event(event.SelectionNotify(time=req.time, requestor=req.requestor, selection=req.selection,
                                                       target=req.target, property=prop))
        d.flush()

    while True:
        e = d.next_event()
        if e.type == X.SelectionClear:
            return 0
        if e.type != X.SelectionRequest:
            continue
        if e.target == targets:
            e.requestor.change_property(e.property, Xatom.ATOM, 32, [targets, utf8, stuck])
            notify(e, e.property)
        elif e.target == utf8:
            e.requestor.change_property(e.property, utf8, 8, text)
            notify(e, e.property)
        elif e.target == stuck:
            pass  # never answered
        else:
            notify(e, X.NONE)


if __name__ == "__main__":
    sys.exit(main())
