#!/usr/bin/env python3
"""Another X client that holds a key combination, as a desktop's own shortcut
does: grabs it on the root window (with and without the lock keys) and keeps
it until its standard input closes. Prints "held" once the server has it, or
"refused" when someone else had it first.

    grab_holder.py KEYSYM [MODIFIER...]     e.g. grab_holder.py y ctrl alt
"""
import ctypes
import ctypes.util
import sys

MODS = {"shift": 1 << 0, "lock": 1 << 1, "ctrl": 1 << 2, "alt": 1 << 3, "super": 1 << 6}
NUM_LOCK = 1 << 4  # Mod2, where X servers put Num Lock
GRAB_MODE_ASYNC = 1
BAD_ACCESS = 10


def main():
    x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XStringToKeysym.restype = ctypes.c_ulong
    x.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x.XKeysymToKeycode.restype = ctypes.c_ubyte
    x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int,
                           ctypes.c_int, ctypes.c_int]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

    refused = []

    @ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
    def on_error(_display, event):
        # XErrorEvent: type (int), display (pointer), resourceid, serial (unsigned long), error_code (uchar)...
        code = ctypes.cast(event, ctypes.POINTER(ctypes.c_ubyte))[ctypes.sizeof(ctypes.c_long) * 4]
        refused.append(code)
        return 0

    x.XSetErrorHandler(on_error)
    display = x.XOpenDisplay(None)
    if not display:
        print("no display", flush=True)
        return 1
    keycode = x.XKeysymToKeycode(display, x.XStringToKeysym(sys.argv[1].encode()))
    mods = 0
    for name in sys.argv[2:]:
        mods |= MODS[name]
    root = x.XDefaultRootWindow(display)
    for lock in (0, MODS["lock"], NUM_LOCK, MODS["lock"] | NUM_LOCK):
        x.XGrabKey(display, keycode, mods | lock, root, 0, GRAB_MODE_ASYNC, GRAB_MODE_ASYNC)
    x.XSync(display, 0)
    print("refused" if refused else "held", flush=True)
    sys.stdin.read()  # until the test closes our input
    return 0


if __name__ == "__main__":
    sys.exit(main())
