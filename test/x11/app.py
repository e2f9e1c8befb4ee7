#!/usr/bin/python3
"""A small GTK 3 application for the x11 tests and demo.

A button that counts its presses in a label, an entry named Message and a
check box. It reports on stdout, one JSON object a line, so a test can wait
on it:
  {"event": "ready", "pid": ..., "origin": [x, y]}
                                      once the window is shown, with where
                                      its client area is on the screen
  {"event": "clicked", "count": n, "label": [x, y, width, height]}
                                      after each press of the button, with
                                      where the label is on the screen
  {"event": "entry", "text": "..."}   after each change of the entry
  {"event": "toggled", "active": b}   after each change of the check box
  {"event": "press" | "release", "button": n, "x": x, "y": y, "t": t}
                                      a button pressed or released on the
                                      window's own area (its border, outside
                                      the widgets), at (x, y) in the window,
                                      at t seconds of the monotonic clock
                                      (the one Node's process.hrtime reads)
  {"event": "renamed", "name": "..."} after "rename NAME" on stdin gave the
                                      button that accessible name (no pixel
                                      changes)

With --keys, the window instead holds the keyboard (so that no other
client's key binding takes a key first) and keeps every key to itself,
reporting each press and release:
  {"event": "key", "down": b, "keyval": n, "keycode": n}

  app.py [title] [--keys]
"""
import json
import os
import sys
import time

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def report(**fields):
    try:
        print(json.dumps(fields, ensure_ascii=False), flush=True)
    except BrokenPipeError:
        pass  # nobody listens any more


def screen_box(widget):
    """[x, y, width, height] of `widget` on the screen, as GTK places it."""
    allocation = widget.get_allocation()
    # A widget without a window of its own is allocated in its parent's.
    _, x, y = widget.get_window().get_origin()
    return [x + allocation.x, y + allocation.y, allocation.width, allocation.height]


def main():
    args = [a for a in sys.argv[1:] if a != "--keys"]
    keys = "--keys" in sys.argv[1:]
    title = args[0] if args else "Box Test App"
    window = Gtk.Window(title=title)
    window.set_default_size(420, 220)
    window.move(200, 150)
    window.connect("destroy", Gtk.main_quit)

    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=12)
    box.set_border_width(16)
    window.add(box)

    label = Gtk.Label(label="Not pressed yet")
    label.get_style_context().add_class("title")
    box.pack_start(label, False, False, 0)

    count = {"n": 0}

    def on_click(_button):
        count["n"] += 1
        label.set_text(f"Pressed {count['n']} times")
        report(event="clicked", count=count["n"], label=screen_box(label))

    button = Gtk.Button(label="Press me")
    # ATK tells of a name change only once a name was set: set it now, so
    # that "rename" is told.
    button.get_accessible().set_name("Press me")
    button.connect("clicked", on_click)
    box.pack_start(button, False, False, 0)

    entry = Gtk.Entry()
    entry.set_placeholder_text("Type here")
    # Found by its name, as a person would label it.
    entry.get_accessible().set_name("Message")
    entry.connect("changed", lambda e: report(event="entry", text=e.get_text()))
    box.pack_start(entry, False, False, 0)

    check = Gtk.CheckButton(label="Remember me")
    check.connect("toggled", lambda c: report(event="toggled", active=c.get_active()))
    box.pack_start(check, False, False, 0)

    def ready_report():
        _, x, y = window.get_window().get_origin()
        report(event="ready", pid=os.getpid(), origin=[x, y])

    def on_key(_widget, event):
        report(event="key", down=event.type == Gdk.EventType.KEY_PRESS,
               keyval=event.keyval, keycode=event.hardware_keycode)
        return True  # nothing else acts on it: no menu, no focus move

    def grab_keyboard():
        seat = Gdk.Display.get_default().get_default_seat()
        status = seat.grab(window.get_window(), Gdk.SeatCapabilities.KEYBOARD,
                           False, None, None, None, None)
        if status != Gdk.GrabStatus.SUCCESS:
            return True  # held by another client for the moment: again
        ready_report()
        return False

    if keys:
        window.connect("key-press-event", on_key)
        window.connect("key-release-event", on_key)

    last = {}

    def on_button(_widget, event):
        kind = "press" if event.type == Gdk.EventType.BUTTON_PRESS else "release"
        if event.type not in (Gdk.EventType.BUTTON_PRESS, Gdk.EventType.BUTTON_RELEASE):
            return False
        # GTK emits the signal twice for one X event (it reaches the window
        # through two routes); the X event's own time tells them apart.
        if last.get(kind) == (event.time, event.button):
            return False
        last[kind] = (event.time, event.button)
        report(event=kind, button=event.button, x=int(event.x), y=int(event.y),
               t=time.monotonic())
        return False

    window.add_events(Gdk.EventMask.BUTTON_PRESS_MASK | Gdk.EventMask.BUTTON_RELEASE_MASK)
    window.connect("button-press-event", on_button)
    window.connect("button-release-event", on_button)

    def on_map(_widget, _event):
        # Once drawn: the next idle round comes after the first frame.
        if keys:
            GLib.timeout_add(20, grab_keyboard)
        else:
            GLib.idle_add(lambda: ready_report() and False)
        return False

    window.connect("map-event", on_map)

    def on_line(channel, _condition):
        line = channel.readline()
        if not line:
            return False  # nobody commands any more
        command, _, argument = line.strip().partition(" ")
        if command == "rename":
            button.get_accessible().set_name(argument)
            report(event="renamed", name=argument)
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()),
                      GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, on_line)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
