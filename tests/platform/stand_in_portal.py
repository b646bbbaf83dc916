#!/usr/bin/python3
"""A stand-in for the desktop portal (org.freedesktop.portal.Desktop) on a
private session bus: the GlobalShortcuts and RemoteDesktop interfaces, the
host-app registry, Request and Session objects, each answer scripted.

Usage: stand_in_portal.py SCENARIO_JSON
  global_shortcuts: version or 0 (not offered)    remote_desktop: version or 0
  registry: offer org.freedesktop.host.portal.Registry
  shortcuts_in_create: CreateSession lists the shortcuts of its options as bound
  responses: {"Interface.Method": code} answers other than 0
  silent: ["Interface.Method"] requests never answered
  unbound: [id] shortcuts BindShortcuts leaves out
  restore_token: the token Start hands out ("" none)
The control object /standin (interface org.lumotranslate.StandIn) offers
Calls() -> as (one JSON line per portal call, in order), Activate(s id),
Deactivate(s id) on the newest shortcuts session, CloseSessions().
Prints "ready" once the name is owned; ends on SIGTERM."""
import json
import signal
import sys

from gi.repository import Gio, GLib

PATH = "/org/freedesktop/portal/desktop"

GS_XML = """
<node><interface name="org.freedesktop.portal.GlobalShortcuts">
  <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
  <method name="BindShortcuts"><arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/>
    <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
  <method name="ListShortcuts"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
    <arg type="o" direction="out"/></method>
  <signal name="Activated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
  <signal name="Deactivated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
  <property name="version" type="u" access="read"/>
</interface></node>"""

RD_XML = """
<node><interface name="org.freedesktop.portal.RemoteDesktop">
  <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
  <method name="SelectDevices"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
    <arg type="o" direction="out"/></method>
  <method name="Start"><arg type="o" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
    <arg type="o" direction="out"/></method>
  <method name="NotifyKeyboardKeycode"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
    <arg type="i" direction="in"/><arg type="u" direction="in"/></method>
  <method name="NotifyKeyboardKeysym"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
    <arg type="i" direction="in"/><arg type="u" direction="in"/></method>
  <property name="version" type="u" access="read"/>
  <property name="AvailableDeviceTypes" type="u" access="read"/>
</interface></node>"""

REGISTRY_XML = """
<node><interface name="org.freedesktop.host.portal.Registry">
  <method name="Register"><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/></method>
  <property name="version" type="u" access="read"/>
</interface></node>"""

REQUEST_XML = """
<node><interface name="org.freedesktop.portal.Request">
  <method name="Close"/>
  <signal name="Response"><arg type="u"/><arg type="a{sv}"/></signal>
</interface></node>"""

SESSION_XML = """
<node><interface name="org.freedesktop.portal.Session">
  <method name="Close"/>
  <signal name="Closed"><arg type="a{sv}"/></signal>
</interface></node>"""

CONTROL_XML = """
<node><interface name="org.lumotranslate.StandIn">
  <method name="Calls"><arg type="as" direction="out"/></method>
  <method name="Activate"><arg type="s" direction="in"/></method>
  <method name="Deactivate"><arg type="s" direction="in"/></method>
  <method name="CloseSessions"/>
  <method name="ShortcutSession"><arg type="s" direction="out"/></method>
</interface></node>"""


def iface(xml):
    return Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]


class Portal:
    def __init__(self, conn, scenario):
        self.conn = conn
        self.s = scenario
        self.calls = []
        self.sessions = {}  # path -> {"kind", "shortcuts", "registration id"}
        self.objects = {}   # path -> registration id
        self.counter = 0
        self.shortcut_session = None

    def record(self, name, sender, **fields):
        fields["call"] = name
        fields["sender"] = sender
        self.calls.append(json.dumps(fields, sort_keys=True))

    def path_for(self, kind, sender, token):
        return "%s/%s/%s/%s" % (PATH, kind, sender[1:].replace(".", "_"), token)

    def export(self, path, xml, handler):
        self.objects[path] = self.conn.register_object(path, iface(xml), handler, None, None)

    def unexport(self, path):
        rid = self.objects.pop(path, None)
        if rid:
            self.conn.unregister_object(rid)

    def request(self, name, sender, options, answer):
        """Makes the Request object, answers the call with its path and then,
        unless silenced, emits Response(code, results) with answer()'s results."""
        self.counter += 1
        token = options.get("handle_token", "t%d" % self.counter)
        path = self.path_for("request", sender, token)

        def on_call(conn, sender_, path_, iface_, method, params, invocation):
            self.record("Request.Close", sender_, path=path_)
            self.unexport(path_)
            invocation.return_value(None)

        self.export(path, REQUEST_XML, on_call)
        code = self.s.get("responses", {}).get(name, 0)
        results = answer() if code == 0 else {}

        def respond():
            if path in self.objects:
                self.conn.emit_signal(sender, path, "org.freedesktop.portal.Request", "Response",
                                      GLib.Variant("(ua{sv})", (code, results)))
                self.unexport(path)
            return False

        if name not in self.s.get("silent", []):
            GLib.timeout_add(5, respond)
        return path

    def new_session(self, kind, sender, options, **extra):
        token = options.get("session_handle_token", "s%d" % self.counter)
        path = self.path_for("session", sender, token)

        def on_call(conn, sender_, path_, iface_, method, params, invocation):
            self.record("Session.Close", sender_, path=path_)
            self.sessions.pop(path_, None)
            self.unexport(path_)
            invocation.return_value(None)

        self.export(path, SESSION_XML, on_call)
        self.sessions[path] = dict(kind=kind, sender=sender, **extra)
        return path

    def close_session(self, path):
        info = self.sessions.pop(path, None)
        if info:
            self.conn.emit_signal(info["sender"], path, "org.freedesktop.portal.Session", "Closed",
                                  GLib.Variant("(a{sv})", ({},)))
            self.unexport(path)

    def bound_list(self, shortcuts):
        unbound = self.s.get("unbound", [])
        return GLib.Variant("a(sa{sv})", [
            (sid, {"description": GLib.Variant("s", props.get("description", "")),
                   "trigger_description": GLib.Variant("s", props.get("preferred_trigger", ""))})
            for sid, props in shortcuts if sid not in unbound])

    # org.freedesktop.portal.GlobalShortcuts
    def on_shortcuts(self, conn, sender, path, iface_, method, params, invocation):
        args = params.unpack()
        if method == "CreateSession":
            options = args[0]
            shortcuts = options.get("shortcuts", [])
            self.record("GlobalShortcuts.CreateSession", sender, shortcuts=[s[0] for s in shortcuts])
            session = None

            def answer():
                nonlocal session
                session = self.new_session("shortcuts", sender, options,
                                           shortcuts=shortcuts if self.s.get("shortcuts_in_create") else [])
                self.shortcut_session = session
                results = {"session_handle": GLib.Variant("s", session)}
                if self.s.get("shortcuts_in_create"):
                    results["shortcuts"] = self.bound_list(shortcuts)
                return results

            invocation.return_value(GLib.Variant("(o)", (self.request("GlobalShortcuts.CreateSession", sender,
                                                                      options, answer),)))
        elif method == "ListShortcuts":
            session, options = args
            self.record("GlobalShortcuts.ListShortcuts", sender, session=session)
            held = self.sessions.get(session, {}).get("shortcuts", [])
            invocation.return_value(GLib.Variant("(o)", (self.request(
                "GlobalShortcuts.ListShortcuts", sender, options, lambda: {"shortcuts": self.bound_list(held)}),)))
        elif method == "BindShortcuts":
            session, shortcuts, parent, options = args
            self.record("GlobalShortcuts.BindShortcuts", sender, session=session,
                        shortcuts={s[0]: s[1] for s in shortcuts})

            def answer():
                if session in self.sessions:
                    self.sessions[session]["shortcuts"] = shortcuts
                return {"shortcuts": self.bound_list(shortcuts)}

            invocation.return_value(GLib.Variant("(o)", (self.request("GlobalShortcuts.BindShortcuts", sender,
                                                                      options, answer),)))

    # org.freedesktop.portal.RemoteDesktop
    def on_remote(self, conn, sender, path, iface_, method, params, invocation):
        args = params.unpack()
        if method == "CreateSession":
            options = args[0]
            self.record("RemoteDesktop.CreateSession", sender)
            answer = lambda: {"session_handle": GLib.Variant("s", self.new_session("remote", sender, options))}
            invocation.return_value(GLib.Variant("(o)", (self.request("RemoteDesktop.CreateSession", sender,
                                                                      options, answer),)))
        elif method == "SelectDevices":
            session, options = args
            self.record("RemoteDesktop.SelectDevices", sender, session=session,
                        options={k: v for k, v in options.items() if k != "handle_token"})
            invocation.return_value(GLib.Variant("(o)", (self.request("RemoteDesktop.SelectDevices", sender,
                                                                      options, lambda: {}),)))
        elif method == "Start":
            session, parent, options = args
            self.record("RemoteDesktop.Start", sender, session=session)

            def answer():
                results = {"devices": GLib.Variant("u", self.s.get("devices", 1))}
                token = self.s.get("restore_token", "")
                if token:
                    results["restore_token"] = GLib.Variant("s", token)
                return results

            invocation.return_value(GLib.Variant("(o)", (self.request("RemoteDesktop.Start", sender, options,
                                                                      answer),)))
        elif method in ("NotifyKeyboardKeycode", "NotifyKeyboardKeysym"):
            session, options, key, state = args
            if session not in self.sessions:
                invocation.return_dbus_error("org.freedesktop.portal.Error.InvalidArgument", "No such session")
                return
            self.record("RemoteDesktop." + method, sender, key=key, state=state)
            invocation.return_value(None)

    def on_registry(self, conn, sender, path, iface_, method, params, invocation):
        app_id, options = params.unpack()
        self.record("Registry.Register", sender, app_id=app_id)
        invocation.return_value(None)

    def on_control(self, conn, sender, path, iface_, method, params, invocation):
        if method == "Calls":
            invocation.return_value(GLib.Variant("(as)", (self.calls,)))
            return
        if method == "ShortcutSession":
            invocation.return_value(GLib.Variant("(s)", (self.shortcut_session or "",)))
            return
        if method in ("Activate", "Deactivate"):
            (sid,) = params.unpack()
            session = self.shortcut_session
            info = self.sessions.get(session)
            if info:
                self.conn.emit_signal(info["sender"], PATH, "org.freedesktop.portal.GlobalShortcuts",
                                      "Activated" if method == "Activate" else "Deactivated",
                                      GLib.Variant("(osta{sv})", (session, sid, 0, {})))
        elif method == "CloseSessions":
            for path_ in list(self.sessions):
                self.close_session(path_)
        invocation.return_value(None)


def main():
    scenario = json.loads(sys.argv[1])
    loop = GLib.MainLoop()
    conn = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    portal = Portal(conn, scenario)

    def prop(version):
        def get(conn, sender, path, iface_, name):
            if name == "version":
                return GLib.Variant("u", version)
            if name == "AvailableDeviceTypes":
                return GLib.Variant("u", 7)
            return None
        return get

    if scenario.get("global_shortcuts"):
        conn.register_object(PATH, iface(GS_XML), portal.on_shortcuts, prop(scenario["global_shortcuts"]), None)
    if scenario.get("remote_desktop"):
        conn.register_object(PATH, iface(RD_XML), portal.on_remote, prop(scenario["remote_desktop"]), None)
    if scenario.get("registry"):
        conn.register_object(PATH, iface(REGISTRY_XML), portal.on_registry, prop(1), None)
    conn.register_object("/standin", iface(CONTROL_XML), portal.on_control, None, None)

    def owned(*_):
        print("ready", flush=True)

    Gio.bus_own_name_on_connection(conn, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE, owned, None)
    signal.signal(signal.SIGTERM, lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
