#!/usr/bin/python3
"""Renders the recognizer's evaluation set: GTK 3 forms as a screen shows them.

Run once under Xvfb (see README.md); the screenshots and truth files are
committed, so the evaluation itself needs neither GTK nor a display.

Each form is an offscreen window with a seeded mix of rows: captioned
entries (caption left or above), button rows, check boxes, radio groups,
framed groups holding such rows, and bordered grids of text cells. It is
rendered in the light and in the dark Adwaita theme. The truth comes from the
widgets' allocations; check boxes and radio buttons are given by their
indicator, found as the non-background pixels left of the button's label.

Output per form: NAME.png and NAME.json, a list of objects:
  {"kind": "element" | "checkbox" | "radiobutton" | "linklabel" | "table",
   "rect": [x, y, w, h], "caption": text of the widget's caption (entries,
   check boxes, radio buttons), "text": the widget's own text,
   "rows": [[x, y, w, h], ...], "items": [[[x, y, w, h], ...], ...]}
"""
import json
import os
import random
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

WORDS = """Name First Last Street City Country Phone Email Company Account
Invoice Amount Total Order Customer Supplier Product Price Discount Tax Date
Due Status Notes Reference Project Manager Department Code Title Region Zip
Currency Balance Payment Method Shipping Billing Contact Website Password
Username Login Backup Server Port Proxy Timeout Retries Language Theme""".split()

OPTIONS = """Remember me|Send newsletter|Accept terms|Enable logging|Use proxy
|Auto save|Show hidden files|Notify by email|Express delivery|Gift wrap
|Read only|Compress data|Verify checksum|Dark mode|Start minimized
|Check updates""".replace("\n", "").split("|")

CHOICES = ["Small", "Medium", "Large", "Daily", "Weekly", "Monthly", "Card",
           "Cash", "Transfer", "Low", "Normal", "High", "Red", "Green", "Blue",
           "Yes", "No", "Maybe"]

BUTTONS = ["OK", "Cancel", "Apply", "Save", "Delete", "Browse", "Search",
           "Next", "Back", "Help", "Reset", "Submit", "Export", "Print"]

GRID_CSS = b"""
.cell { border-right: 1px solid #8a8a8a; border-bottom: 1px solid #8a8a8a;
        padding: 4px 8px; }
.grid { border-left: 1px solid #8a8a8a; border-top: 1px solid #8a8a8a; }
"""


def caption(rng):
    n = rng.choice([1, 1, 2])
    words = rng.sample(WORDS, n)
    return " ".join([words[0]] + [w.lower() for w in words[1:]])


class Form:
    def __init__(self, rng, width):
        self.rng = rng
        self.width = width
        self.truth = []  # (kind, widget, extra)

    def entry_row(self):
        above = self.rng.random() < 0.35
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL if above
                      else Gtk.Orientation.HORIZONTAL, spacing=4 if above else 12)
        text = caption(self.rng)
        label = Gtk.Label(label=text)
        label.set_xalign(0)
        if not above:
            label.set_size_request(self.rng.choice([90, 110, 130]), -1)
        entry = Gtk.Entry()
        entry.set_size_request(self.rng.choice([160, 200, 240, 280]), -1)
        if self.rng.random() < 0.3:
            entry.set_text(self.rng.choice(WORDS))
        box.pack_start(label, False, False, 0)
        box.pack_start(entry, False, False, 0)
        self.truth.append(("linklabel", label, {"text": text}))
        self.truth.append(("element", entry, {"caption": text}))
        return box

    def button_row(self):
        box = Gtk.Box(spacing=self.rng.choice([6, 10, 16]))
        for text in self.rng.sample(BUTTONS, self.rng.choice([1, 2, 3])):
            button = Gtk.Button(label=text)
            if self.rng.random() < 0.5:
                button.set_size_request(90, -1)
            box.pack_start(button, False, False, 0)
            self.truth.append(("element", button, {"text": text}))
        return box

    def checks(self):
        vertical = self.rng.random() < 0.5
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL if vertical
                      else Gtk.Orientation.HORIZONTAL,
                      spacing=4 if vertical else 24)
        for text in self.rng.sample(OPTIONS, self.rng.choice([1, 2, 3])):
            check = Gtk.CheckButton(label=text)
            check.set_active(self.rng.random() < 0.5)
            box.pack_start(check, False, False, 0)
            self.truth.append(("checkbox", check, {"caption": text}))
        return box

    def radios(self):
        vertical = self.rng.random() < 0.5
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL if vertical
                      else Gtk.Orientation.HORIZONTAL,
                      spacing=4 if vertical else 24)
        group = None
        texts = self.rng.sample(CHOICES, self.rng.choice([2, 3, 4]))
        active = self.rng.randrange(len(texts))
        for i, text in enumerate(texts):
            radio = Gtk.RadioButton.new_with_label_from_widget(group, text)
            group = group or radio
            box.pack_start(radio, False, False, 0)
            self.truth.append(("radiobutton", radio, {"caption": text}))
        box.get_children()[active].set_active(True)
        return box

    def grid(self):
        rows = self.rng.choice([2, 3, 4, 5])
        cols = self.rng.choice([2, 3, 4])
        grid = Gtk.Grid()
        grid.get_style_context().add_class("grid")
        widths = [self.rng.choice([70, 90, 120]) for _ in range(cols)]
        cells = [[None] * cols for _ in range(rows)]
        for r in range(rows):
            for c in range(cols):
                text = (self.rng.choice(WORDS) if r == 0 or self.rng.random() < 0.5
                        else str(self.rng.randint(1, 9999)))
                label = Gtk.Label(label=text)
                label.set_xalign(0)
                label.set_size_request(widths[c], -1)
                label.get_style_context().add_class("cell")
                grid.attach(label, c, r, 1, 1)
                cells[r][c] = label
        box = Gtk.Box()
        box.pack_start(grid, False, False, 0)
        self.truth.append(("table", grid, {"cells": cells}))
        return box

    def frame(self):
        title = caption(self.rng)
        frame = Gtk.Frame(label=title)
        inner = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=8)
        inner.set_border_width(10)
        for make in self.rng.sample([self.entry_row, self.checks, self.radios,
                                     self.entry_row], self.rng.choice([1, 2])):
            inner.pack_start(make(), False, False, 0)
        frame.add(inner)
        box = Gtk.Box()
        box.pack_start(frame, False, False, 0)
        self.truth.append(("linklabel", frame.get_label_widget(),
                           {"text": title}))
        return box


def rect_in(widget, window):
    alloc = widget.get_allocation()
    x, y = widget.translate_coordinates(window, 0, 0)
    return [int(x), int(y), int(alloc.width), int(alloc.height)]


def ink_box(pixbuf, rect):
    """The box of the pixels inside `rect` that differ from its top-left
    pixel (the background), or None."""
    bx, by, bw, bh = rect
    n = pixbuf.get_n_channels()
    stride = pixbuf.get_rowstride()
    data = pixbuf.get_pixels()
    bx = max(bx, 0)
    by = max(by, 0)
    right = min(bx + bw, pixbuf.get_width())
    bottom = min(by + bh, pixbuf.get_height())

    def px(x, y):
        o = y * stride + x * n
        return data[o], data[o + 1], data[o + 2]

    bg = px(bx, by)
    xs, ys = [], []
    for y in range(by, bottom):
        for x in range(bx, right):
            if sum(abs(a - b) for a, b in zip(px(x, y), bg)) > 30:
                xs.append(x)
                ys.append(y)
    if not xs:
        return None
    return [min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1]


def indicator(pixbuf, button, window):
    """The indicator's box: the ink left of the button's label."""
    bx, by, bw, bh = rect_in(button, window)
    lx = rect_in(button.get_child(), window)[0]
    return ink_box(pixbuf, [bx, by, lx - bx, bh])


def render(rng, name, dark, width, height, out):
    Gtk.Settings.get_default().set_property(
        "gtk-application-prefer-dark-theme", dark)
    form = Form(rng, width)
    outer = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=14)
    outer.set_border_width(16)
    makers = [form.entry_row, form.entry_row, form.button_row, form.checks,
              form.radios, form.frame, form.grid]
    used = 0
    rows = []
    while used < height - 120:
        make = rng.choice(makers)
        row = make()
        outer.pack_start(row, False, False, 0)
        rows.append(row)
        used += {form.entry_row: 52, form.button_row: 48, form.checks: 70,
                 form.radios: 80, form.frame: 160, form.grid: 150}[make]
    window = Gtk.OffscreenWindow()
    window.set_default_size(width, height)
    window.set_size_request(width, height)
    window.add(outer)
    window.show_all()
    while Gtk.events_pending():
        Gtk.main_iteration()
    pixbuf = window.get_pixbuf()
    pixbuf.savev(os.path.join(out, name + ".png"), "png", [], [])
    ph = pixbuf.get_height()
    truth = []
    for kind, widget, extra in form.truth:
        r = rect_in(widget, window)
        if r[1] + r[3] > ph:
            continue
        item = {"kind": kind, "rect": r}
        if kind in ("checkbox", "radiobutton"):
            ind = indicator(pixbuf, widget, window)
            if ind is None:
                continue
            item["rect"] = ind
            # Its text is free text beside the indicator.
            label = widget.get_child()
            ink = ink_box(pixbuf, rect_in(label, window))
            if ink is not None:
                truth.append({"kind": "linklabel", "rect": ink,
                              "text": extra["caption"]})
        if kind == "linklabel":
            # The text's own pixels, not the label's allocation.
            ink = ink_box(pixbuf, r)
            if ink is None:
                continue
            item["rect"] = ink
        if kind == "table":
            cells = extra.pop("cells")
            item["rows"] = []
            item["items"] = []
            for row in cells:
                rr = [rect_in(c, window) for c in row]
                x0 = rr[0][0]
                y0 = rr[0][1]
                x1 = rr[-1][0] + rr[-1][2]
                y1 = max(c[1] + c[3] for c in rr)
                item["rows"].append([x0, y0, x1 - x0, y1 - y0])
                item["items"].append(rr)
        item.update(extra)
        truth.append(item)
    with open(os.path.join(out, name + ".json"), "w") as f:
        json.dump(truth, f, indent=1)
    window.destroy()


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "forms")
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 16
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 7100
    os.makedirs(out, exist_ok=True)
    css = Gtk.CssProvider()
    css.load_from_data(GRID_CSS)
    from gi.repository import Gdk
    Gtk.StyleContext.add_provider_for_screen(
        Gdk.Screen.get_default(), css,
        Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
    settings = Gtk.Settings.get_default()
    settings.set_property("gtk-theme-name", "Adwaita")
    settings.set_property("gtk-font-name", "DejaVu Sans 10")
    settings.set_property("gtk-xft-antialias", 1)
    settings.set_property("gtk-xft-hinting", 1)
    settings.set_property("gtk-xft-hintstyle", "hintslight")
    settings.set_property("gtk-xft-rgba", "none")
    sizes = [(640, 480), (800, 600), (720, 560), (1024, 768)]
    for i in range(count):
        dark = i % 2 == 1
        w, h = sizes[(i // 2) % len(sizes)]
        rng = random.Random(seed + i)
        name = f"form{i:02d}_{'dark' if dark else 'light'}"
        render(rng, name, dark, w, h, out)


if __name__ == "__main__":
    main()
