#!/usr/bin/env python3
"""An application that joins the AT-SPI registry with no widgets and offers
the address given on its command line as its private connection.

  fake_atspi_app.py ADDRESS

Prints its process id once the registry lists it, then serves until its
standard input closes.
"""
import os
import sys

from gi.repository import Gio, GLib

INTROSPECTION = """
<node>
  <interface name="org.a11y.atspi.Accessible">
    <method name="GetChildren"><arg direction="out" type="a(so)"/></method>
    <method name="GetRole"><arg direction="out" type="u"/></method>
  </interface>
  <interface name="org.a11y.atspi.Application">
    <method name="GetApplicationBusAddress">
      <arg direction="out" type="s"/>
    </method>
  </interface>
</node>
"""
ROOT = "/org/a11y/atspi/accessible/root"


def main():
    address = sys.argv[1]
    session = Gio.bus_get_sync(Gio.BusType.SESSION)
    bus_address = os.environ.get("AT_SPI_BUS_ADDRESS") or session.call_sync(
        "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
        None, 0, 5000).unpack()[0]
    bus = Gio.DBusConnection.new_for_address_sync(
        bus_address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None)
    node = Gio.DBusNodeInfo.new_for_xml(INTROSPECTION)

    def on_call(_conn, _sender, _path, _iface, method, _params, invocation):
        if method == "GetChildren":
            invocation.return_value(GLib.Variant("(a(so))", ([],)))
        elif method == "GetRole":
            invocation.return_value(GLib.Variant("(u)", (75,)))  # application
        else:
            invocation.return_value(GLib.Variant("(s)", (address,)))

    for interface in node.interfaces:
        bus.register_object(ROOT, interface, on_call, None, None)
    bus.call_sync("org.a11y.atspi.Registry", ROOT, "org.a11y.atspi.Socket",
                  "Embed", GLib.Variant("((so))", ((bus.get_unique_name(),
                                                    ROOT),)),
                  None, 0, 5000)
    print(os.getpid(), flush=True)
    loop = GLib.MainLoop()
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()),
                      GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP,
                      lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
