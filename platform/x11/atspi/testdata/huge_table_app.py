#!/usr/bin/env python3
"""A window whose accessible table has more cells than an int can count, as a
spreadsheet's sheet: a frame holding one table of 1,048,576 rows by 16,384
columns that reports 2,147,483,647 children and manages its descendants.

  huge_table_app.py TITLE

The window is GTK's, without GTK's own accessibility; the accessible objects
are served here, straight on the AT-SPI bus, so that every call is seen.
Cells are made on demand. Asked for all its children, the table refuses (a
real spreadsheet would build millions of objects) and counts the request.

Prints one JSON line (pid, X window id, title) once its window is mapped and
its application is listed on the registry, then obeys lines on standard
input, answering each with one line:
  stats     {"getChildren": n, "calls": n}: how often the table was asked
            for all its children, and how many calls were served
  shown     {"cells": n, "first": "A1", "last": "D10"}: the cells the window
            shows, from the one at its first pixel to the one at its last
  scroll N  makes row N the first visible one; answers "ok"
"""
import json
import os
import sys

os.environ["NO_AT_BRIDGE"] = "1"

import gi  # noqa: E402

gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GdkX11, Gio, GLib, Gtk  # noqa: E402,F401

ROOT = "/org/a11y/atspi/accessible/root"
NULL = "/org/a11y/atspi/null"
FRAME = "/box/frame"
TABLE = "/box/table"
CELL = "/box/cell/"

# AT-SPI roles and states (atspi-constants.h).
ROLE_APPLICATION, ROLE_FRAME, ROLE_TABLE, ROLE_TABLE_CELL = 75, 23, 55, 56
STATE_ENABLED, STATE_FOCUSABLE, STATE_MANAGES_DESCENDANTS = 8, 11, 31
STATE_SHOWING, STATE_VISIBLE = 25, 30
COORD_SCREEN = 0

ROWS, COLUMNS = 1048576, 16384
CELL_WIDTH, CELL_HEIGHT = 80, 20
INT_MAX = 2147483647

ACCESSIBLE = "org.a11y.atspi.Accessible"
COMPONENT = "org.a11y.atspi.Component"
TABLE_IFACE = "org.a11y.atspi.Table"


def column_name(column):
    name = ""
    column += 1
    while column:
        column, rest = divmod(column - 1, 26)
        name = chr(ord("A") + rest) + name
    return name


def states(*bits):
    words = [0, 0]
    for bit in bits:
        words[bit // 32] |= 1 << (bit % 32)
    return words


class App:
    def __init__(self, title):
        self.title = title
        self.first_row = 0
        self.stats = {"getChildren": 0, "calls": 0}
        self.window = Gtk.Window(title=title)
        self.window.set_default_size(330, 210)
        self.window.move(60, 60)
        self.window.connect("destroy", Gtk.main_quit)
        self.window.connect("configure-event", self.track_frame)
        self.rect = (0, 0, 0, 0)
        self.bus = None

    # --- geometry, in screen coordinates ---------------------------------

    def frame_rect(self):
        return self.rect

    def track_frame(self, *_):
        """Keeps the frame's rectangle for calls served off the main thread."""
        gdk = self.window.get_window()
        if gdk is not None:
            r = gdk.get_frame_extents()
            self.rect = (r.x, r.y, r.width, r.height)
        return False

    def table_rect(self):
        x, y, w, h = self.frame_rect()
        return (x + 10, y + 40, max(0, w - 20), max(0, h - 50))

    def cell_rect(self, row, column):
        x, y, w, h = self.table_rect()
        return (x + column * CELL_WIDTH,
                y + (row - self.first_row) * CELL_HEIGHT, CELL_WIDTH,
                CELL_HEIGHT)

    def visible(self, row, column):
        x, y, w, h = self.table_rect()
        cx, cy, _, _ = self.cell_rect(row, column)
        return x <= cx < x + w and y <= cy < y + h

    # --- objects -----------------------------------------------------------

    def ref(self, path):
        return (self.bus.get_unique_name(), path)

    def cell(self, row, column):
        if 0 <= row < ROWS and 0 <= column < COLUMNS:
            return self.ref(f"{CELL}{row}/{column}")
        return self.ref(NULL)

    def parse_cell(self, path):
        row, column = path[len(CELL):].split("/")
        return int(row), int(column)

    def describe(self, path):
        """(role, name, child count, states, interfaces) of an object."""
        if path == ROOT:
            return (ROLE_APPLICATION, self.title, 1, states(),
                    [ACCESSIBLE, "org.a11y.atspi.Application"])
        if path == FRAME:
            return (ROLE_FRAME, self.title, 1,
                    states(STATE_ENABLED, STATE_SHOWING, STATE_VISIBLE),
                    [ACCESSIBLE, COMPONENT])
        if path == TABLE:
            return (ROLE_TABLE, "Sheet1", INT_MAX,
                    states(STATE_ENABLED, STATE_FOCUSABLE,
                           STATE_MANAGES_DESCENDANTS, STATE_SHOWING,
                           STATE_VISIBLE), [ACCESSIBLE, COMPONENT,
                                            TABLE_IFACE])
        row, column = self.parse_cell(path)
        shown = (STATE_SHOWING, STATE_VISIBLE) if self.visible(row, column) \
            else ()
        return (ROLE_TABLE_CELL, f"{column_name(column)}{row + 1}", 0,
                states(STATE_ENABLED, *shown), [ACCESSIBLE, COMPONENT])

    def extents(self, path):
        if path == FRAME:
            return self.frame_rect()
        if path == TABLE:
            return self.table_rect()
        return self.cell_rect(*self.parse_cell(path))

    def shown(self):
        _, _, w, h = self.table_rect()
        rows, columns = (h - 2) // CELL_HEIGHT + 1, (w - 2) // CELL_WIDTH + 1
        last_row = self.first_row + rows - 1
        return {"cells": rows * columns,
                "first": f"A{self.first_row + 1}",
                "last": f"{column_name(columns - 1)}{last_row + 1}"}

    def at_point(self, x, y):
        tx, ty, tw, th = self.table_rect()
        if not (tx <= x < tx + tw and ty <= y < ty + th):
            return self.ref(NULL)
        return self.cell(self.first_row + (y - ty) // CELL_HEIGHT,
                         (x - tx) // CELL_WIDTH)

    def index_in_parent(self, path):
        if path == FRAME or path == TABLE:
            return 0
        row, column = self.parse_cell(path)
        index = row * COLUMNS + column
        return index if index <= INT_MAX else -1

    # --- D-Bus ---------------------------------------------------------------

    def answer(self, path, iface, method, args):
        """The reply's body as a GLib.Variant; None for an unknown call."""
        role, name, count, state, ifaces = self.describe(path)
        if iface == "org.freedesktop.DBus.Properties" and method == "GetAll":
            return GLib.Variant("(a{sv})", ({
                "Name": GLib.Variant("s", name),
                "Description": GLib.Variant("s", ""),
                "ChildCount": GLib.Variant("i", count),
            },))
        if iface == "org.a11y.atspi.Application":
            if method == "GetApplicationBusAddress":
                return GLib.Variant("(s)", ("",))
        if iface == ACCESSIBLE:
            if method == "GetRole":
                return GLib.Variant("(u)", (role,))
            if method == "GetState":
                return GLib.Variant("(au)", (state,))
            if method == "GetInterfaces":
                return GLib.Variant("(as)", (ifaces,))
            if method == "GetLocalizedRoleName":
                return GLib.Variant("(s)", ("",))
            if method == "GetIndexInParent":
                return GLib.Variant("(i)", (self.index_in_parent(path),))
            if method == "GetChildren":
                if path == TABLE:
                    self.stats["getChildren"] += 1
                    return None
                child = FRAME if path == ROOT else TABLE if path == FRAME \
                    else None
                return GLib.Variant("(a(so))",
                                    ([self.ref(child)] if child else [],))
            if method == "GetChildAtIndex":
                (index,) = args
                if path == TABLE:
                    return GLib.Variant("((so))", (self.cell(
                        index // COLUMNS, index % COLUMNS),))
                child = FRAME if path == ROOT else TABLE
                return GLib.Variant("((so))", (self.ref(
                    child if index == 0 else NULL),))
        if iface == COMPONENT:
            if method == "GetExtents":
                return GLib.Variant("((iiii))", (self.extents(path),))
            if method == "GetAccessibleAtPoint" and path == TABLE:
                x, y, _ = args
                return GLib.Variant("((so))", (self.at_point(x, y),))
        if iface == TABLE_IFACE and path == TABLE:
            if method == "GetRowAtIndex":
                return GLib.Variant("(i)", (args[0] // COLUMNS,))
            if method == "GetColumnAtIndex":
                return GLib.Variant("(i)", (args[0] % COLUMNS,))
            if method == "GetAccessibleAt":
                return GLib.Variant("((so))", (self.cell(*args),))
        return None

    def on_message(self, connection, message, incoming):
        if not incoming or \
                message.get_message_type() != Gio.DBusMessageType.METHOD_CALL:
            return message
        path = message.get_path()
        if not (path == ROOT or path.startswith("/box/")):
            return message
        self.stats["calls"] += 1
        body = message.get_body()
        args = body.unpack() if body is not None else ()
        try:
            result = self.answer(path, message.get_interface(),
                                 message.get_member(), args)
        except (ValueError, IndexError):
            result = None
        if result is None:
            reply = message.new_method_error_literal(
                "org.freedesktop.DBus.Error.NotSupported",
                "not served by this test application")
        else:
            reply = message.new_method_reply()
            reply.set_body(result)
        connection.send_message(reply, Gio.DBusSendMessageFlags.NONE)
        return None

    def join(self):
        session = Gio.bus_get_sync(Gio.BusType.SESSION)
        address = os.environ.get("AT_SPI_BUS_ADDRESS") or session.call_sync(
            "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
            None, None, 0, 5000).unpack()[0]
        self.bus = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None)
        self.bus.add_filter(self.on_message)
        self.bus.call_sync("org.a11y.atspi.Registry", ROOT,
                           "org.a11y.atspi.Socket", "Embed",
                           GLib.Variant("((so))", (self.ref(ROOT),)), None, 0,
                           5000)


def main():
    app = App(sys.argv[1] if len(sys.argv) > 1 else "Huge Table")
    app.join()

    def announce(*_):
        app.track_frame()
        print(json.dumps({
            "pid": os.getpid(),
            "xid": app.window.get_window().get_xid(),
            "title": app.title,
        }), flush=True)

    app.window.connect("map-event",
                       lambda *_: GLib.timeout_add(20, announce) and False)

    def on_line(channel, _condition):
        line = channel.readline()
        if not line:
            Gtk.main_quit()
            return False
        command, _, argument = line.strip().partition(" ")
        if command == "stats":
            print(json.dumps(app.stats), flush=True)
        elif command == "shown":
            print(json.dumps(app.shown()), flush=True)
        elif command == "scroll":
            app.first_row = int(argument)
            print("ok", flush=True)
        return True

    channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
    GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, on_line)
    app.window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
