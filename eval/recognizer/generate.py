#!/usr/bin/python3
"""Renders the recognizer's evaluation sets: GTK 3 forms as screens show them.

    generate.py SPLIT OUT_DIR      (SPLIT: tuning, validation or heldout)

needs a display (run.sh starts Xvfb). Every form is drawn by a process of its
own, because the integer scale factor (GDK_SCALE) is fixed per process; the
fractional ones (1.25, 1.5) are the font resolution, as GTK 3 on X11 does it.

The three splits differ in seeds and in themes, fonts and sizes: the held-out
split has themes and fonts that neither of the others has, so a setting that
only fits the tuning forms shows there. A split is a pure function of this
file and the installed themes and fonts.

Each form is an offscreen window of 1024x768 device pixels (some 1600x1200
at scale 2) with a seeded mix of rows: captioned entries (caption left or
above; some disabled, one focused with selected text), button rows, combo
boxes, spin buttons, check boxes, radio groups, framed groups, tab strips,
bordered grid tables (lines shared, every cell boxed, or boxed cells apart)
and header-plus-lines tables.

Output per form: NAME.png and NAME.json:
  {"theme", "scale", "font", "antialias", "width", "height",
   "objects": [{"kind": "element" | "checkbox" | "radiobutton" | "linklabel"
                       | "table" | "ignore",
                "rect": [x, y, w, h], "caption": text of the widget's caption,
                "text": the widget's own text,
                "rows": [[x, y, w, h], ...], "items": [[[x, y, w, h], ...]],
                "inside": for "ignore": whatever lies inside is not scored}]}
"ignore" marks what is neither right nor wrong to report: a frame's or a
notebook page's border, a tab strip.
"""
import json
import os
import random
import subprocess
import sys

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

# name: (GTK theme, prefer dark)
THEMES = {
    "light": ("Adwaita", False),
    "dark": ("Adwaita", True),
    "highcontrast": ("HighContrast", False),
    "hc-inverse": ("HighContrastInverse", False),
    "greybird": ("Greybird", False),
    "greybird-dark": ("Greybird-dark", False),
    "numix": ("Numix", False),
    "numix-dark": ("Numix", True),
    "arc": ("Arc", False),
    "arc-dark": ("Arc-Dark", False),
}

SCALES = [1.0, 1.25, 1.5, 2.0]

# name: (first seed, forms, themes, fonts, font sizes)
SPLITS = {
    "tuning": (20000, 48, ["light", "dark", "highcontrast", "greybird",
                           "greybird-dark", "numix-dark"],
               ["DejaVu Sans", "Liberation Sans", "Cantarell"], [9, 10, 11]),
    "validation": (30000, 20,
                   ["light", "dark", "highcontrast", "greybird", "numix"],
                   ["DejaVu Sans", "Liberation Sans", "Cantarell",
                    "Open Sans"], [9, 10, 11, 12]),
    "heldout": (40000, 48, ["light", "dark", "highcontrast", "hc-inverse",
                            "arc", "arc-dark"],
                ["DejaVu Sans", "Liberation Sans", "Cantarell", "Open Sans",
                 "FreeSans", "Nimbus Sans"], [9, 10, 11, 12]),
}

# name: (antialias, rgba, hint style)
ANTIALIAS = {
    "gray": (1, "none", "hintslight"),
    "rgb": (1, "rgb", "hintfull"),
    "none": (0, "none", "hintfull"),
    "gray-unhinted": (1, "none", "hintnone"),
}

# Lines in the text's own colour, so that they suit light and dark themes.
CSS = b"""
.shared-cell { border-right: 1px solid alpha(currentColor, 0.45);
               border-bottom: 1px solid alpha(currentColor, 0.45);
               padding: 4px 8px; }
.shared-grid { border-left: 1px solid alpha(currentColor, 0.45);
               border-top: 1px solid alpha(currentColor, 0.45); }
.boxed-cell { border: 1px solid alpha(currentColor, 0.5); padding: 4px 8px; }
.head-cell { background-color: alpha(currentColor, 0.10);
             border-bottom: 1px solid alpha(currentColor, 0.5);
             padding: 5px 8px; font-weight: bold; }
.line-cell { border-bottom: 1px solid alpha(currentColor, 0.25);
             padding: 5px 8px; }
"""


def caption(rng):
    n = rng.choice([1, 1, 2])
    words = rng.sample(WORDS, n)
    return " ".join([words[0]] + [w.lower() for w in words[1:]])


class Form:
    def __init__(self, rng):
        self.rng = rng
        self.truth = []  # (kind, widget, extra)
        self.entries = []  # entries with text, candidates for the focus

    def maybe_disable(self, widget):
        if self.rng.random() < 0.12:
            widget.set_sensitive(False)

    def captioned(self, widget, text):
        above = self.rng.random() < 0.35
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL if above
                      else Gtk.Orientation.HORIZONTAL, spacing=4 if above else 12)
        label = Gtk.Label(label=text)
        label.set_xalign(0)
        if not above:
            label.set_size_request(self.rng.choice([90, 110, 130]), -1)
        if above and self.rng.random() < 0.6:
            widget.set_halign(Gtk.Align.START)
        box.pack_start(label, False, False, 0)
        box.pack_start(widget, False, False, 0)
        self.truth.append(("linklabel", label, {"text": text}))
        self.truth.append(("element", widget, {"caption": text}))
        return box

    def entry_row(self):
        text = caption(self.rng)
        entry = Gtk.Entry()
        entry.set_size_request(self.rng.choice([160, 200, 240, 280]), -1)
        if self.rng.random() < 0.45:
            entry.set_text(" ".join(self.rng.sample(WORDS, self.rng.choice([1, 2]))))
            self.entries.append(entry)
        self.maybe_disable(entry)
        return self.captioned(entry, text)

    def combo_row(self):
        text = caption(self.rng)
        with_entry = self.rng.random() < 0.3
        combo = Gtk.ComboBoxText.new_with_entry() if with_entry \
            else Gtk.ComboBoxText()
        for choice in self.rng.sample(CHOICES, 4):
            combo.append_text(choice)
        combo.set_active(0)
        combo.set_size_request(self.rng.choice([140, 180, 220]), -1)
        self.maybe_disable(combo)
        return self.captioned(combo, text)

    def spin_row(self):
        text = caption(self.rng)
        spin = Gtk.SpinButton.new_with_range(0, 9999, 1)
        spin.set_value(self.rng.randint(0, 500))
        if self.rng.random() < 0.5:
            spin.set_size_request(self.rng.choice([120, 160]), -1)
        self.maybe_disable(spin)
        return self.captioned(spin, text)

    def button_row(self):
        box = Gtk.Box(spacing=self.rng.choice([6, 10, 16]))
        for text in self.rng.sample(BUTTONS, self.rng.choice([1, 2, 3])):
            button = Gtk.Button(label=text)
            if self.rng.random() < 0.5:
                button.set_size_request(90, -1)
            self.maybe_disable(button)
            box.pack_start(button, False, False, 0)
            self.truth.append(("element", button, {"text": text}))
        return box

    def toggles(self, radio):
        vertical = self.rng.random() < 0.5
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL if vertical
                      else Gtk.Orientation.HORIZONTAL,
                      spacing=4 if vertical else 24)
        if radio:
            texts = self.rng.sample(CHOICES, self.rng.choice([2, 3, 4]))
        else:
            texts = self.rng.sample(OPTIONS, self.rng.choice([1, 2, 3]))
        group = None
        for text in texts:
            if radio:
                button = Gtk.RadioButton.new_with_label_from_widget(group, text)
                group = group or button
            else:
                button = Gtk.CheckButton(label=text)
                button.set_active(self.rng.random() < 0.5)
            self.maybe_disable(button)
            box.pack_start(button, False, False, 0)
            self.truth.append(("radiobutton" if radio else "checkbox", button,
                               {"caption": text}))
        if radio:
            self.rng.choice(box.get_children()).set_active(True)
        return box

    def checks(self):
        return self.toggles(False)

    def radios(self):
        return self.toggles(True)

    def cell_text(self, r):
        if r == 0 or self.rng.random() < 0.5:
            return self.rng.choice(WORDS)
        return str(self.rng.randint(1, 9999))

    def grid(self):
        """A bordered grid: lines shared by neighbours, every cell boxed
        (neighbouring borders make double lines), or boxed cells apart."""
        style = self.rng.choice(["shared", "boxed", "apart"])
        rows = self.rng.choice([2, 3, 4, 5])
        cols = self.rng.choice([2, 3, 4])
        grid = Gtk.Grid()
        if style == "shared":
            grid.get_style_context().add_class("shared-grid")
        elif style == "apart":
            gap = self.rng.choice([2, 3, 4])
            grid.set_row_spacing(gap)
            grid.set_column_spacing(gap)
        widths = [self.rng.choice([70, 90, 120]) for _ in range(cols)]
        cells = [[None] * cols for _ in range(rows)]
        for r in range(rows):
            for c in range(cols):
                label = Gtk.Label(label=self.cell_text(r))
                label.set_xalign(0)
                label.set_size_request(widths[c], -1)
                label.get_style_context().add_class(
                    "shared-cell" if style == "shared" else "boxed-cell")
                grid.attach(label, c, r, 1, 1)
                cells[r][c] = label
        box = Gtk.Box()
        box.pack_start(grid, False, False, 0)
        self.truth.append(("table", grid, {"cells": cells}))
        return box

    def lines_table(self):
        """A header row on a tint, then rows with a line under each."""
        rows = self.rng.choice([3, 4, 5, 6])
        cols = self.rng.choice([2, 3, 4])
        grid = Gtk.Grid()
        widths = [self.rng.choice([80, 100, 130]) for _ in range(cols)]
        cells = [[None] * cols for _ in range(rows)]
        for r in range(rows):
            for c in range(cols):
                label = Gtk.Label(label=self.cell_text(r))
                label.set_xalign(0)
                label.set_size_request(widths[c], -1)
                label.get_style_context().add_class(
                    "head-cell" if r == 0 else "line-cell")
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
                                     self.combo_row], self.rng.choice([1, 2])):
            inner.pack_start(make(), False, False, 0)
        frame.add(inner)
        box = Gtk.Box()
        box.pack_start(frame, False, False, 0)
        self.truth.append(("linklabel", frame.get_label_widget(),
                           {"text": title}))
        self.truth.append(("ignore", frame, {}))
        return box

    def tabs(self):
        notebook = Gtk.Notebook()
        titles = self.rng.sample(WORDS, self.rng.choice([2, 3, 4]))
        for i, title in enumerate(titles):
            page = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=8)
            page.set_border_width(10)
            if i == 0:
                for make in self.rng.sample([self.entry_row, self.checks,
                                             self.spin_row],
                                            self.rng.choice([1, 2])):
                    page.pack_start(make(), False, False, 0)
            tab = Gtk.Label(label=title)
            notebook.append_page(page, tab)
            self.truth.append(("linklabel", tab, {"text": title, "tab": True}))
        box = Gtk.Box()
        box.pack_start(notebook, False, False, 0)
        self.truth.append(("ignore", notebook, {"page": True}))
        return box


HEIGHTS = {"entry_row": 52, "combo_row": 52, "spin_row": 52,
           "button_row": 48, "checks": 70, "radios": 80, "frame": 160,
           "grid": 150, "lines_table": 170, "tabs": 170}


def rect_in(widget, window, scale):
    alloc = widget.get_allocation()
    x, y = widget.translate_coordinates(window, 0, 0)
    return [int(x) * scale, int(y) * scale, int(alloc.width) * scale,
            int(alloc.height) * scale]


class Pixels:
    def __init__(self, path):
        from gi.repository import GdkPixbuf
        pixbuf = GdkPixbuf.Pixbuf.new_from_file(path)
        self.n = pixbuf.get_n_channels()
        self.stride = pixbuf.get_rowstride()
        self.data = pixbuf.get_pixels()
        self.width = pixbuf.get_width()
        self.height = pixbuf.get_height()

    def px(self, x, y):
        o = y * self.stride + x * self.n
        return self.data[o], self.data[o + 1], self.data[o + 2]

    def ink_box(self, rect, bg=None):
        """The box of the pixels inside `rect` that differ from `bg` (by
        default its top-left pixel, the background), or None."""
        bx, by, bw, bh = rect
        bx = max(bx, 0)
        by = max(by, 0)
        right = min(bx + bw, self.width)
        bottom = min(by + bh, self.height)
        if right <= bx or bottom <= by:
            return None
        bg = bg or self.px(bx, by)
        x0, y0, x1, y1 = right, bottom, -1, -1
        for y in range(by, bottom):
            for x in range(bx, right):
                if sum(abs(a - b) for a, b in zip(self.px(x, y), bg)) > 30:
                    x0, y0 = min(x0, x), min(y0, y)
                    x1, y1 = max(x1, x), max(y1, y)
        if x1 < 0:
            return None
        return [x0, y0, x1 - x0 + 1, y1 - y0 + 1]


def render_form(params, out):
    """Draws one form (in a process of its own: GDK_SCALE is set)."""
    import gi
    gi.require_version("Gdk", "3.0")
    gi.require_version("GdkPixbuf", "2.0")
    gi.require_version("Gtk", "3.0")
    global Gtk
    from gi.repository import Gdk, Gtk
    scale = params["scale"]
    iscale = int(scale)
    width, height = params["width"], params["height"]
    theme, dark = THEMES[params["theme"]]
    settings = Gtk.Settings.get_default()
    settings.set_property("gtk-theme-name", theme)
    settings.set_property("gtk-application-prefer-dark-theme", dark)
    settings.set_property("gtk-font-name", f"{params['font']} {params['size']}")
    antialias, rgba, hint = ANTIALIAS[params["antialias"]]
    settings.set_property("gtk-xft-antialias", antialias)
    settings.set_property("gtk-xft-hinting", 1 if hint != "hintnone" else 0)
    settings.set_property("gtk-xft-hintstyle", hint)
    settings.set_property("gtk-xft-rgba", rgba)
    settings.set_property("gtk-xft-dpi", int(96 * 1024 * scale / iscale))
    css = Gtk.CssProvider()
    css.load_from_data(CSS)
    Gtk.StyleContext.add_provider_for_screen(
        Gdk.Screen.get_default(), css, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)

    rng = random.Random(params["seed"])
    form = Form(rng)
    lw, lh = width // iscale, height // iscale
    outer = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=14)
    outer.set_border_width(16)
    makers = [form.entry_row, form.entry_row, form.combo_row, form.spin_row,
              form.button_row, form.checks, form.radios, form.frame,
              form.grid, form.grid, form.lines_table, form.tabs]
    used = 0
    rows = []
    font_factor = scale / iscale * params["size"] / 10
    while used < lh - 60:
        make = rng.choice(makers)
        row = make()
        outer.pack_start(row, False, False, 0)
        rows.append(row)
        used += HEIGHTS[make.__name__] * font_factor
    window = Gtk.OffscreenWindow()
    window.set_default_size(lw, lh)
    window.set_size_request(lw, lh)
    window.add(outer)
    window.show_all()
    while Gtk.events_pending():
        Gtk.main_iteration()
    # Rows that do not fit whole are left out, so nothing is cut at the edge.
    for row in rows:
        a = row.get_allocation()
        x, y = row.translate_coordinates(window, 0, 0)
        if y + a.height > lh - 4 or x + a.width > lw - 4:
            row.hide()
    if form.entries and rng.random() < 0.8:
        entry = rng.choice(form.entries)
        if entry.get_sensitive() and entry.get_visible():
            window.set_focus(entry)
            n = len(entry.get_text())
            start = rng.choice([0, 0, 1])
            entry.select_region(start, rng.choice([n, max(start + 1, n // 2)]))
    while Gtk.events_pending():
        Gtk.main_iteration()
    name = params["name"]
    png = os.path.join(out, name + ".png")
    window.get_surface().write_to_png(png)
    # The screenshots the recognizer reads are RGBA.
    from gi.repository import GdkPixbuf
    shot = GdkPixbuf.Pixbuf.new_from_file(png)
    if not shot.get_has_alpha():
        shot.add_alpha(False, 0, 0, 0).savev(png, "png", [], [])
    pixels = Pixels(png)
    truth = []

    def shown(widget):
        w = widget
        while w is not None:
            if not w.get_visible():
                return False
            w = w.get_parent()
        return True

    for kind, widget, extra in form.truth:
        if not shown(widget):
            continue
        r = rect_in(widget, window, iscale)
        if r[0] + r[2] > pixels.width or r[1] + r[3] > pixels.height:
            continue
        item = {"kind": kind, "rect": r}
        if kind in ("checkbox", "radiobutton"):
            # The indicator: the ink left of the button's text.
            lx = rect_in(widget.get_child(), window, iscale)[0]
            ind = pixels.ink_box([r[0], r[1], lx - r[0], r[3]])
            if ind is None:
                continue
            item["rect"] = ind
            # Its text is free text beside the indicator.
            ink = pixels.ink_box(rect_in(widget.get_child(), window, iscale))
            if ink is not None:
                truth.append({"kind": "linklabel", "rect": ink,
                              "text": extra["caption"]})
        if kind == "linklabel":
            # The text's own pixels, not the label's allocation.
            ink = pixels.ink_box(r)
            if ink is None:
                continue
            item["rect"] = ink
            if extra.pop("tab", False):
                # The strip of tabs: whatever is found there is not scored.
                nb = widget.get_parent()
                nr = rect_in(nb, window, iscale)
                truth.append({"kind": "ignore", "inside": True,
                              "rect": [nr[0], nr[1], nr[2],
                                       r[1] + r[3] + 8 * iscale - nr[1]]})
        if kind == "ignore":
            item["inside"] = False
            extra.pop("page", None)
        if kind == "table":
            cells = extra.pop("cells")
            item["rows"] = []
            item["items"] = []
            for row in cells:
                rr = [rect_in(c, window, iscale) for c in row]
                x0 = rr[0][0]
                y0 = min(c[1] for c in rr)
                x1 = rr[-1][0] + rr[-1][2]
                y1 = max(c[1] + c[3] for c in rr)
                item["rows"].append([x0, y0, x1 - x0, y1 - y0])
                item["items"].append(rr)
        item.update(extra)
        truth.append(item)
    meta = {k: params[k] for k in ("theme", "scale", "font", "size",
                                   "antialias", "width", "height")}
    meta["objects"] = truth
    with open(os.path.join(out, name + ".json"), "w") as f:
        json.dump(meta, f, indent=1)
    window.destroy()


def split_forms(split):
    seed, count, themes, fonts, sizes = SPLITS[split]
    forms = []
    for i in range(count):
        rng = random.Random(seed * 7 + i)
        theme = themes[i % len(themes)]
        scale = SCALES[(i // len(themes)) % len(SCALES)]
        width, height = 1024, 768
        if scale == 2.0 and rng.random() < 0.5:
            width, height = 1600, 1200
        forms.append({
            "name": f"{split}{i:02d}_{theme}_{int(scale * 100)}",
            "seed": seed + i, "theme": theme, "scale": scale,
            "font": rng.choice(fonts), "size": rng.choice(sizes),
            "antialias": rng.choice(list(ANTIALIAS)),
            "width": width, "height": height})
    return forms


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--form":
        render_form(json.loads(sys.argv[2]), sys.argv[3])
        return
    if len(sys.argv) != 3 or sys.argv[1] not in SPLITS:
        sys.exit(f"usage: generate.py {{{','.join(SPLITS)}}} OUT_DIR")
    out = sys.argv[2]
    os.makedirs(out, exist_ok=True)
    for params in split_forms(sys.argv[1]):
        env = dict(os.environ, GDK_SCALE=str(int(params["scale"])),
                   GDK_DPI_SCALE="1")
        subprocess.run([sys.executable, os.path.abspath(__file__), "--form",
                        json.dumps(params), out], env=env, check=True)


if __name__ == "__main__":
    main()
