#!/usr/bin/python3
"""A Secret Service whose every item is locked and whose unlock prompt is
dismissed, as when the user closes the keyring's password dialog (or, with
the argument "fail", whose prompt fails, as when no dialog can be shown). Owns
org.freedesktop.secrets on the session bus until killed; prints "ready" once
it does, and one line per prompt shown ("prompt")."""
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession">
      <arg name="algorithm" type="s" direction="in"/><arg name="input" type="v" direction="in"/>
      <arg name="output" type="v" direction="out"/><arg name="result" type="o" direction="out"/>
    </method>
    <method name="SearchItems">
      <arg name="attributes" type="a{ss}" direction="in"/>
      <arg name="unlocked" type="ao" direction="out"/><arg name="locked" type="ao" direction="out"/>
    </method>
    <method name="Unlock">
      <arg name="objects" type="ao" direction="in"/>
      <arg name="unlocked" type="ao" direction="out"/><arg name="prompt" type="o" direction="out"/>
    </method>
    <method name="ReadAlias">
      <arg name="name" type="s" direction="in"/><arg name="collection" type="o" direction="out"/>
    </method>
    <property name="Collections" type="ao" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Collection">
    <method name="CreateItem">
      <arg name="properties" type="a{sv}" direction="in"/><arg name="secret" type="(oayays)" direction="in"/>
      <arg name="replace" type="b" direction="in"/>
      <arg name="item" type="o" direction="out"/><arg name="prompt" type="o" direction="out"/>
    </method>
    <property name="Locked" type="b" access="read"/>
    <property name="Label" type="s" access="read"/>
    <property name="Items" type="ao" access="read"/>
    <property name="Created" type="t" access="read"/>
    <property name="Modified" type="t" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Prompt">
    <method name="Prompt"><arg name="window-id" type="s" direction="in"/></method>
    <method name="Dismiss"/>
    <signal name="Completed"><arg name="dismissed" type="b"/><arg name="result" type="v"/></signal>
  </interface>
</node>
"""
ROOT = "/org/freedesktop/secrets"
COLLECTION = ROOT + "/collection/login"
ITEM = COLLECTION + "/1"
# The result a completed prompt carries: the unlocked objects, the created item.
PROMPTS = {ROOT + "/prompt/unlock": GLib.Variant("ao", []), ROOT + "/prompt/create": GLib.Variant("o", "/")}
node = Gio.DBusNodeInfo.new_for_xml(XML)


def service_call(conn, sender, path, iface, method, params, invocation):
    if method == "OpenSession" and params.unpack()[0] != "plain":
        invocation.return_dbus_error("org.freedesktop.DBus.Error.NotSupported", "plain only")
    elif method == "OpenSession":
        invocation.return_value(GLib.Variant("(vo)", (GLib.Variant("s", ""), ROOT + "/session/s1")))
    elif method == "SearchItems":
        invocation.return_value(GLib.Variant("(aoao)", ([], [ITEM])))
    elif method == "Unlock":
        invocation.return_value(GLib.Variant("(aoo)", ([], ROOT + "/prompt/unlock")))
    elif method == "ReadAlias":
        invocation.return_value(GLib.Variant("(o)", (COLLECTION,)))
    else:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


def collection_call(conn, sender, path, iface, method, params, invocation):
    if method == "CreateItem":
        invocation.return_value(GLib.Variant("(oo)", ("/", ROOT + "/prompt/create")))
    else:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


FAILS = sys.argv[1:] == ["fail"]


def prompt_call(conn, sender, path, iface, method, params, invocation):
    if method == "Prompt" and FAILS:
        print("prompt", flush=True)
        invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed", "the prompter could not be started")
        return
    invocation.return_value(None)
    if method == "Prompt":
        print("prompt", flush=True)
        conn.emit_signal(sender, path, iface, "Completed", GLib.Variant("(bv)", (True, PROMPTS[path])))


def get_property(conn, sender, path, iface, name):
    values = {"Collections": GLib.Variant("ao", [COLLECTION]), "Locked": GLib.Variant("b", True),
              "Label": GLib.Variant("s", "Login"), "Items": GLib.Variant("ao", [ITEM]),
              "Created": GLib.Variant("t", 0), "Modified": GLib.Variant("t", 0)}
    return values.get(name)


def main():
    conn = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    conn.register_object(ROOT, node.interfaces[0], service_call, get_property, None)
    conn.register_object(COLLECTION, node.interfaces[1], collection_call, get_property, None)
    conn.register_object("/org/freedesktop/secrets/aliases/default", node.interfaces[1], collection_call,
                         get_property, None)
    for path in PROMPTS:
        conn.register_object(path, node.interfaces[2], prompt_call, None, None)
    loop = GLib.MainLoop()

    def acquired(*_):
        print("ready", flush=True)

    def lost(*_):
        print("name lost", file=sys.stderr, flush=True)
        loop.quit()

    Gio.bus_own_name_on_connection(conn, "org.freedesktop.secrets", Gio.BusNameOwnerFlags.NONE, acquired, lost)
    loop.run()


if __name__ == "__main__":
    main()
