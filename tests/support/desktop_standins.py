#!/usr/bin/python3
"""Stand-ins for what a desktop runs on its session bus, for the display tests:
a status-notifier watcher with a host registered (a tray that shows the
status items) and a notification server that records every notification.

Usage: desktop_standins.py [--tray] [--notifications RECORD_FILE]
Each notification is appended to RECORD_FILE as one JSON line
{id, app, summary, body, actions}. The test may call the server's
Invoke(id, action) method to click one: it emits ActionInvoked.
Prints "ready" when its names are owned; ends on SIGTERM."""
import argparse
import json
import signal
import sys

from gi.repository import Gio, GLib

WATCHER_XML = """
<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
</interface></node>"""

NOTIFY_XML = """
<node><interface name="org.freedesktop.Notifications">
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetServerInformation">
    <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
  </method>
  <method name="Invoke"><arg type="u" direction="in"/><arg type="s" direction="in"/></method>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
</interface></node>"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tray", action="store_true")
    parser.add_argument("--notifications")
    args = parser.parse_args()

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    loop = GLib.MainLoop()
    items = []
    counter = [0]
    names = []

    def watcher_call(conn, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            items.append(params.unpack()[0])
        invocation.return_value(None)

    def watcher_get(conn, sender, path, iface, prop):
        return {"RegisteredStatusNotifierItems": GLib.Variant("as", items),
                "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
                "ProtocolVersion": GLib.Variant("i", 0)}[prop]

    def notify_call(conn, sender, path, iface, method, params, invocation):
        if method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body", "actions"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "tests", "1", "1.2")))
        elif method == "Notify":
            app, replaces, _icon, summary, body, actions, _hints, _timeout = params.unpack()
            counter[0] += 1
            nid = replaces or counter[0]
            with open(args.notifications, "a") as f:
                f.write(json.dumps({"id": nid, "app": app, "summary": summary, "body": body,
                                    "actions": actions}) + "\n")
            invocation.return_value(GLib.Variant("(u)", (nid,)))
        elif method == "Invoke":
            nid, action = params.unpack()
            conn.emit_signal(None, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                             "ActionInvoked", GLib.Variant("(us)", (nid, action)))
            invocation.return_value(None)
        else:
            invocation.return_value(None)

    if args.tray:
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        bus.register_object("/StatusNotifierWatcher", info, watcher_call, watcher_get, None)
        names.append("org.kde.StatusNotifierWatcher")
    if args.notifications:
        info = Gio.DBusNodeInfo.new_for_xml(NOTIFY_XML).interfaces[0]
        bus.register_object("/org/freedesktop/Notifications", info, notify_call, None, None)
        names.append("org.freedesktop.Notifications")

    pending = [len(names)]

    def acquired(*_):
        pending[0] -= 1
        if pending[0] == 0:
            print("ready", flush=True)

    for name in names:
        Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.NONE, acquired, None)
    if not names:
        print("ready", flush=True)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()


if __name__ == "__main__":
    sys.exit(main())
