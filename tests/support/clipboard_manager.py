#!/usr/bin/python3
"""A stand-in clipboard manager for the display tests: owns CLIPBOARD_MANAGER
and answers SAVE_TARGETS as desktop clipboard managers do: it copies the
clipboard's text from its owner, takes the clipboard over and serves that text
after the owner has gone. Prints "ready" once it owns CLIPBOARD_MANAGER."""
import sys

from Xlib import X, Xatom, display
from Xlib.protocol import event


def main():
    d = display.Display()
    atom = lambda name: d.intern_atom(name)
    manager, save, clipboard = atom("CLIPBOARD_MANAGER"), atom("SAVE_TARGETS"), atom("CLIPBOARD")
    utf8, targets, incoming = atom("UTF8_STRING"), atom("TARGETS"), atom("QB_SAVED")
    win = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    win.set_selection_owner(manager, X.CurrentTime)
    d.flush()
    print("ready", flush=True)
    saved = None

    def notify(req, prop):
        req.requestor.send_event(event.SelectionNotify(time=req.time, requestor=req.requestor, selection=req.selection,
                                                       target=req.target, property=prop))
        d.flush()

    while True:
        e = d.next_event()
        if e.type != X.SelectionRequest:
            continue
        if e.selection == manager and e.target == save:
            # Copy the text from the clipboard's owner, then keep it.
            win.convert_selection(clipboard, utf8, incoming, e.time)
            d.flush()
            while True:
                reply = d.next_event()
                if reply.type == X.SelectionNotify:
                    break
            prop = win.get_full_property(incoming, X.AnyPropertyType) if reply.property != X.NONE else None
            saved = prop.value if prop else None
            if saved is not None:
                win.set_selection_owner(clipboard, X.CurrentTime)
            notify(e, e.property)
        elif e.selection == clipboard and saved is not None and e.target in (utf8, targets):
            if e.target == targets:
                e.requestor.change_property(e.property, Xatom.ATOM, 32, [targets, utf8])
            else:
                e.requestor.change_property(e.property, utf8, 8, saved)
            notify(e, e.property)
        else:
            notify(e, X.NONE)


if __name__ == "__main__":
    sys.exit(main())
