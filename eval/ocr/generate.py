#!/usr/bin/python3
"""Renders the OCR evaluation set: GTK labels as a screen shows them.

Run once under Xvfb (see README.md); the crops and truth.tsv of the tuning
set are committed, so its evaluation needs neither GTK nor a display.

    generate.py [OUT [COUNT [SPLIT]]]

SPLIT "heldout" draws a set never tuned on, from another seed, with fonts the
tuning set does not have, theme colours and every anti-aliasing mode (grey,
subpixel RGB, none; hinting slight, full or none). "tuning" and "validation"
draw, each from a seed of its own, the tuning fonts on the tuning colours and
a few low-contrast and dark ones of their own, in every anti-aliasing mode:
"tuning" is what settings are tuned on beside the committed crops,
"validation" checks that a change tuned there carries over to lines it has
not seen before the held-out set is measured. run.sh draws all three into a
cache.

Each sample is one Gtk.Label in an offscreen window, styled with CSS (font
family, pixel size, colours, padding), captured as the label's on-screen
pixels. truth.tsv has one line per crop: file, font size in pixels, family,
colour scheme, exact text.
"""
import os
import random
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

FAMILIES = [
    "DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono",
    "Liberation Sans", "Liberation Serif", "Liberation Mono",
    "Noto Sans",
]
# name: (text colour, background colour)
SCHEMES = {
    "black-white": ("#000000", "#ffffff"),
    "gray-light": ("#333333", "#f0f0f0"),
    "dark-silver": ("#1a1a1a", "#d9d9d9"),
    "white-dark": ("#ffffff", "#2d2d2d"),
    "light-black": ("#e6e6e6", "#000000"),
    "white-blue": ("#ffffff", "#0063b1"),
    "black-yellow": ("#000000", "#ffd700"),
    "navy-skyblue": ("#003366", "#cce5ff"),
    "white-red": ("#ffffff", "#c0392b"),
    "green-mint": ("#1b5e20", "#e8f5e9"),
}

WORDS = """File Edit View Help Save Open Close Cancel Apply Settings Options
Preferences Username Password Customer Address Invoice Total Amount Balance
Account Search Filter Export Import Delete Rename Refresh Status Pending
Approved Rejected Shipping Billing Payment Order Quantity Price Discount
Description Reference Department Manager Employee Contract Warehouse Report
Summary Details History Properties Network Connection Server Database Backup
Update Download Upload Printer Document Template Calendar Meeting Schedule
Project Task Priority Comment Attachment Notification Message Inbox Sent
Drafts Archive Folder Window Toolbar Language Keyboard Display Security
Privacy Profile Logout Login Register Submit Continue Previous Next Finish
Welcome Error Warning Information Confirm Required Optional Enabled Disabled
City Country Phone Email Company Product Category Supplier Delivery Date
Time Name First Last Middle Title Code Number Version License Support""".split()

FIRST = ["john", "anna", "maria", "peter", "lena", "tom", "sara", "alex",
         "nina", "paul", "eva", "mark", "julia", "david", "kate"]
LAST = ["smith", "miller", "novak", "garcia", "fischer", "brown", "larsen",
        "kowalski", "rossi", "martin", "weber", "jones"]
DOMAINS = ["example.com", "mail.example.org", "company.net", "shop.example.de",
           "test-server.io", "corp.example.co.uk"]
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct",
          "Nov", "Dec"]


def phrase(rng):
    n = rng.choice([1, 1, 2, 2, 2, 3, 3, 4])
    words = [rng.choice(WORDS) for _ in range(n)]
    text = " ".join(w if i == 0 else w.lower() for i, w in enumerate(words))
    return text + rng.choice(["", "", "", ":", "...", "?"])


def number(rng):
    kind = rng.randrange(8)
    if kind == 0:
        return str(rng.randint(0, 99999))
    if kind == 1:
        return f"{rng.randint(1, 999)},{rng.randint(0, 999):03d}.{rng.randint(0, 99):02d}"
    if kind == 2:
        return f"${rng.randint(1, 9999)}.{rng.randint(0, 99):02d}"
    if kind == 3:
        return f"{rng.randint(0, 100)}%"
    if kind == 4:
        return f"INV-{rng.randint(2019, 2026)}-{rng.randint(0, 99999):05d}"
    if kind == 5:
        return f"+{rng.randint(1, 49)} ({rng.randint(100, 999)}) {rng.randint(100, 999)}-{rng.randint(1000, 9999)}"
    if kind == 6:
        return f"v{rng.randint(0, 12)}.{rng.randint(0, 30)}.{rng.randint(0, 99)}"
    return f"{rng.choice(WORDS)}: {rng.randint(0, 9999)}"


def date(rng):
    y, m, d = rng.randint(1990, 2030), rng.randint(1, 12), rng.randint(1, 28)
    kind = rng.randrange(6)
    if kind == 0:
        return f"{y}-{m:02d}-{d:02d}"
    if kind == 1:
        return f"{d:02d}.{m:02d}.{y}"
    if kind == 2:
        return f"{m:02d}/{d:02d}/{y}"
    if kind == 3:
        return f"{MONTHS[m - 1]} {d}, {y}"
    if kind == 4:
        return f"{y}-{m:02d}-{d:02d} {rng.randint(0, 23):02d}:{rng.randint(0, 59):02d}"
    return f"{rng.randint(0, 23):02d}:{rng.randint(0, 59):02d}:{rng.randint(0, 59):02d}"


def email(rng):
    user = rng.choice(FIRST)
    sep = rng.choice([".", "_", ""])
    if rng.random() < 0.7:
        user += sep + rng.choice(LAST)
    if rng.random() < 0.3:
        user += str(rng.randint(1, 99))
    return f"{user}@{rng.choice(DOMAINS)}"


HELDOUT_FAMILIES = [
    "Cantarell", "Open Sans", "FreeSans", "Nimbus Sans", "DejaVu Sans",
    "Liberation Sans", "Liberation Serif", "FreeSerif", "DejaVu Sans Mono",
]
# Text on window and widget colours of common light, dark and high-contrast
# themes, and on selections.
HELDOUT_SCHEMES = {
    "adwaita": ("#2e3436", "#f6f5f4"),
    "adwaita-dark": ("#eeeeec", "#353535"),
    "adwaita-entry-dark": ("#eeeeec", "#2d2d2d"),
    "arc": ("#5c616c", "#f5f6f7"),
    "arc-dark": ("#d3dae3", "#383c4a"),
    "greybird": ("#3c3c3c", "#cecece"),
    "highcontrast-inverse": ("#ffffff", "#000000"),
    "disabled-light": ("#8b8e8f", "#f6f5f4"),
    "selection": ("#ffffff", "#3584e4"),
    "numix": ("#555555", "#dedede"),
}
# Colours of the generated tuning and validation splits besides SCHEMES:
# dimmed text and dark panels, which the committed crops lack.
EXTRA_SCHEMES = {
    "dim-white": ("#909090", "#fcfcfc"),
    "dim-grey": ("#7a7a7a", "#e4e4e4"),
    "slate-dark": ("#c8ccd4", "#2b303b"),
    "grey-charcoal": ("#b0b0b0", "#202020"),
    "white-teal": ("#ffffff", "#00796b"),
}
# Seeds of the drawn splits; the committed crops use 20261213.
SEEDS = {"heldout": 20270117, "tuning": 20261214, "validation": 20261215}
# name: (antialias, rgba, hint style)
ANTIALIAS = {
    "gray": (1, "none", "hintslight"),
    "rgb": (1, "rgb", "hintfull"),
    "none": (0, "none", "hintfull"),
    "gray-unhinted": (1, "none", "hintnone"),
}


def set_antialias(mode):
    antialias, rgba, hint = ANTIALIAS[mode]
    settings = Gtk.Settings.get_default()
    settings.set_property("gtk-xft-antialias", antialias)
    settings.set_property("gtk-xft-hinting", 1 if hint != "hintnone" else 0)
    settings.set_property("gtk-xft-hintstyle", hint)
    settings.set_property("gtk-xft-rgba", rgba)


def render(text, family, size, fg, bg, path):
    css = Gtk.CssProvider()
    css.load_from_data(
        f"label {{ font-family: '{family}'; font-size: {size}px;"
        f" color: {fg}; background-color: {bg}; padding: 4px 6px; }}".encode())
    label = Gtk.Label(label=text)
    label.get_style_context().add_provider(
        css, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
    window = Gtk.OffscreenWindow()
    window.add(label)
    window.show_all()
    while Gtk.events_pending():
        Gtk.main_iteration()
    pixbuf = window.get_pixbuf()
    pixbuf.savev(path, "png", [], [])
    window.destroy()


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(
        os.path.abspath(__file__))
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 320
    split = sys.argv[3] if len(sys.argv) > 3 else "committed"
    if split not in ("committed", *SEEDS):
        sys.exit(f"unknown split {split}")
    heldout = split == "heldout"
    drawn = split in ("tuning", "validation")
    crops = os.path.join(out, "crops")
    os.makedirs(crops, exist_ok=True)
    set_antialias("gray")
    rng = random.Random(SEEDS.get(split, 20261213))
    makers = [phrase, phrase, phrase, number, date, email]
    families = HELDOUT_FAMILIES if heldout else FAMILIES
    if heldout:
        schemes = list(HELDOUT_SCHEMES.items())
    elif drawn:
        schemes = list({**SCHEMES, **EXTRA_SCHEMES}.items())
    else:
        schemes = list(SCHEMES.items())
    lines = []
    for i in range(count):
        text = makers[i % len(makers)](rng)
        if heldout or drawn:
            family = rng.choice(families)
            size = rng.randint(9, 24)
            scheme, (fg, bg) = rng.choice(schemes)
            mode = rng.choice(list(ANTIALIAS))
            set_antialias(mode)
            scheme = f"{scheme}/{mode}"
        else:
            family = families[i % len(families)]
            size = 9 + (i * 7) % 16  # 9..24 px, spread over the families
            scheme, (fg, bg) = schemes[(i // len(families)) % len(schemes)]
        name = f"{i:04d}.png"
        render(text, family, size, fg, bg, os.path.join(crops, name))
        lines.append(f"{name}\t{size}\t{family}\t{scheme}\t{text}")
    with open(os.path.join(out, "truth.tsv"), "w") as f:
        f.write("# file\tfont_px\tfamily\tscheme\ttext\n")
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
