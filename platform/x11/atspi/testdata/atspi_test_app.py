#!/usr/bin/env python3
"""A small GTK 3 window whose widgets the AT-SPI tests read.

Prints one JSON line (pid, X window id, title, frame rectangle) once its
window is mapped and its application is listed on the AT-SPI registry, then
obeys lines on standard input, answering each with "ok":
  toggle        flips the check box
  text WORDS    sets the entry's text
  swap          removes the label and adds a button "Added button"
  rename NAME   gives the "Press me" button the accessible name NAME (no
                pixel changes)
  quit          ends the program
"""
import json
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GdkX11, Gio, GLib, Gtk  # noqa: E402,F401

TITLE = "Atspi Test App"


def build():
    window = Gtk.Window(title=TITLE)
    window.set_default_size(360, 280)
    window.move(40, 50)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=4)
    window.add(box)
    widgets = {}
    widgets["label"] = Gtk.Label(label="Hello label")
    widgets["button"] = Gtk.Button(label="Press me")
    widgets["button"].get_accessible().set_description("Presses the button")
    # ATK tells of a name change only once a name was set: set it now, so
    # that "rename" is told.
    widgets["button"].get_accessible().set_name("Press me")
    widgets["check"] = Gtk.CheckButton(label="Check me")
    widgets["entry"] = Gtk.Entry()
    widgets["entry"].set_text("typed text")
    widgets["spin"] = Gtk.SpinButton.new_with_range(0, 100, 1)
    widgets["spin"].set_value(42)
    widgets["disabled"] = Gtk.Button(label="Disabled button")
    widgets["disabled"].set_sensitive(False)
    widgets["hidden"] = Gtk.Button(label="Hidden button")
    widgets["hidden"].set_no_show_all(True)
    for key in ("label", "button", "check", "entry", "spin", "disabled",
                "hidden"):
        box.pack_start(widgets[key], False, False, 0)
    window.connect("destroy", Gtk.main_quit)
    return window, widgets


def registered():
    """Whether this process is listed on the AT-SPI registry yet."""
    try:
        session = Gio.bus_get_sync(Gio.BusType.SESSION)
        address = session.call_sync(
            "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
            None, None, 0, 2000).unpack()[0]
        bus = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None)
        apps = bus.call_sync(
            "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
            "org.a11y.atspi.Accessible", "GetChildren", None, None, 0,
            2000).unpack()[0]
        for name, _ in apps:
            pid = bus.call_sync(
                "org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                GLib.Variant("(s)", (name,)), None, 0, 2000).unpack()[0]
            if pid == os.getpid():
                return True
    except GLib.Error:
        pass
    return False


def main():
    window, widgets = build()
    box = window.get_child()
    state = {"announced": False}

    def announce():
        # Without the bridge there is nothing to wait for on the registry.
        if os.environ.get("NO_AT_BRIDGE") != "1" and not registered():
            return True  # asked again on the next timeout
        rect = window.get_window().get_frame_extents()
        print(json.dumps({
            "pid": os.getpid(),
            "xid": window.get_window().get_xid(),
            "title": TITLE,
            "rect": [rect.x, rect.y, rect.width, rect.height],
        }), flush=True)
        state["announced"] = True
        return False

    def on_map(*_):
        if not state["announced"]:
            GLib.timeout_add(20, announce)

    window.connect("map-event", on_map)

    def on_line(channel, _condition):
        line = channel.readline()
        if not line:
            Gtk.main_quit()
            return False
        command, _, argument = line.strip().partition(" ")
        if command == "toggle":
            widgets["check"].set_active(not widgets["check"].get_active())
        elif command == "text":
            widgets["entry"].set_text(argument)
        elif command == "swap":
            # The label goes, a new button comes at the end.
            widgets["label"].destroy()
            added = Gtk.Button(label="Added button")
            box.pack_start(added, False, False, 0)
            added.show()
        elif command == "rename":
            widgets["button"].get_accessible().set_name(argument)
        elif command == "quit":
            Gtk.main_quit()
            return False
        print("ok", flush=True)
        return True

    channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
    GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN
                      | GLib.IOCondition.HUP, on_line)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
