#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/.

Protobuf seeds are written in text form here and encoded with protoc, so
that a change of the contract is a change of this file. Run from anywhere:
  python3 fuzz/make_seeds.py
"""
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")
PACKAGE = "com.verevuruz.hub.contract."


def encode(message, text):
    return subprocess.run(
        ["protoc", "--proto_path=" + os.path.join(ROOT, "contract"),
         "--encode=" + PACKAGE + message, "request.proto"],
        input=text.encode(), check=True, capture_output=True).stdout


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def png_bytes(width, height, colour_type, depth=8):
    """A small valid PNG of the given kind, written by hand (zlib only)."""
    import struct
    import zlib
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type]
    row = bytes([0]) + bytes((x * 37) % 256 for x in range(width * channels))
    raw = row * height

    def chunk(kind, body):
        crc = zlib.crc32(kind + body) & 0xFFFFFFFF
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", crc)
    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth,
                                      colour_type, 0, 0, 0))
    if colour_type == 3:
        out += chunk(b"PLTE", bytes(i % 256 for i in range(768)))
    out += chunk(b"IDAT", zlib.compress(raw))
    out += chunk(b"IEND", b"")
    return out


TOKEN = 'token { name: "%s" %s }'


def finders():
    return {
        "button": 'componentSelector { %s }' % (TOKEN % ("Button", "")),
        "child_index": 'componentSelector { %s %s }' % (
            TOKEN % ("Pane", ""), TOKEN % ("Button", "combinator: CHILD requiredIndex: 2")),
        "type_index": 'componentSelector { %s }' % (
            TOKEN % ("Button", "requiredTypeIndex: -1")),
        "attribute": 'componentSelector { token { name: "Button" attributes {'
                     ' attribute: "n" attributeMatchRule: EQUALS'
                     ' attributeValue: "OK" } } }',
        "numeric": 'componentSelector { token { name: "*" attributes {'
                   ' attribute: "x" attributeMatchRule: GTE'
                   ' attributeValue: "3" isDerivedAttribute: true } } }',
        "sibling": 'componentSelector { %s %s }' % (
            TOKEN % ("Button", ""), TOKEN % ("Button", "combinator: SIBLING")),
        "neighbor": 'componentSelector { %s %s }' % (
            TOKEN % ("Button", ""), TOKEN % ("Edit", "combinator: NEIGHBOR")),
        "root": 'componentSelector { %s }' % (TOKEN % ("", "rootMatch: true")),
        "content": 'componentSelector { %s } contentMatcher: "x.*"' % (
            TOKEN % ("Edit", "")),
        "deep": 'componentSelector { %s %s }' % (
            TOKEN % ("P", ""), TOKEN % ("Q", "combinator: CHILD")),
    }


def main():
    for name, finder in finders().items():
        write("finder", name, encode(
            "Request.Find",
            'scope { %s } elementSelector { %s } afterSelector { %s }' % (
                finder, TOKEN % ("Button", ""), TOKEN % ("Button", ""))))
        write("guards", name, encode(
            "Request.Guards",
            'guard { type: LOCATION_FOUND id: 1 argument { argument: "%s" } }'
            ' guard { type: LOCATION_REMOVED id: 2 argument { argument: "%s" } }'
            % (escape(encode("Request.Finder", finder)),
               escape(encode("Request.Finder", finder)))))
        write("trigger", name, encode(
            "Request.Trigger",
            'type: MOUSE_CLICK options { name: "finder" option_finder { %s } }'
            ' options { name: "block_click" option_string: "true" }' % finder))
    write("guards", "stops", encode(
        "Request.Guards",
        'guard { type: TREE_STOPS_CHANGING id: 3 argument { argument: "500" } }'
        ' guard { type: LOCATION_NOT_FOUND id: 4 argument { argument: "" } }'))
    write("trigger", "hot_key", encode(
        "Request.Trigger",
        'type: HOT_KEY options { name: "keycode" option_string: "F5" }'
        ' options { name: "modifiers" option_string: "6" }'))
    write("trigger", "button", encode(
        "Request.Trigger",
        'type: MOUSE_CLICK options { name: "mouse_button" option_string: "1" }'))

    for kind in (0, 2, 3, 4, 6):
        write("png", "type%d" % kind, png_bytes(5, 3, kind))
    write("png", "sixteen_bit", png_bytes(2, 2, 6, 16))

    feature = escape(png_bytes(3, 3, 6))
    write("image_selector", "message", b"\x00" + encode(
        "Request.ImageSelector",
        'dimension: 2 extractIndex: 1 imageFeature { feature: "%s" row: 0'
        ' column: 0 } imageFeature { feature: "%s" row: 0 column: 1 }'
        ' bounds { xOffset: 1 yOffset: 1 width: 40 height: 30 }'
        % (feature, feature)))
    # Compact form: dimension, extract index, no bounds, then features
    # (row, column, x, y, width - 1, height - 1) cut out of the picture.
    write("image_selector", "one", bytes([1, 1, 0, 0, 0, 0, 20, 20, 7, 5]))
    write("image_selector", "grid", bytes(
        [1, 2, 3, 1, 0, 0, 20, 20, 3, 3, 0, 1, 24, 20, 3, 3,
         1, 0, 20, 24, 3, 1, 1, 1, 24, 24, 3, 1]))

    write("page_json", "page",
          '{"t":1,"n":"BODY","a":{"id":"b"},"b":[0,0,300,200],"c":['
          '{"t":3,"v":"hello"},{"t":1,"n":"DIV","a":{},"b":[-5,10,50.5,60],'
          '"c":[{"t":1,"n":"A","a":{"href":"x"},"b":[1,2,3,4]}]}]}')
    write("page_json", "edges",
          '{"t":1,"n":"DIV","a":{},"b":[2147483647,-2147483648,1e300,-1e300]}')

    for name, text in {
        "plain": "hello",
        "keys": "{CTRL down}a{CTRL up}{ENTER}",
        "repeat": "{TAB 3}+{F10}",
        "unicode": "\u00e9\u4e2d{SHIFT down}x{SHIFT up}",
    }.items():
        write("keystroke_list", name, text)

    for name in ("ocr.cfg", "isa.cfg"):
        with open(os.path.join(ROOT, "lib", name), "rb") as f:
            write("config_file", name, f.read())
    write("config_file", "keys", "# comment\nlanguage = eng\nscale = 2.5\n"
          "enabled = true\ncount = 12\n  spaced key  =  value  \nlast=1\nlast=2\n")

    for name, text in {
        "plain": "x.*\nx y",
        "groups": "(a|b)+c{2,3}\nababcc",
        "unicode": "\\p{L}+\n\u00e9t\u00e9",
        "backtrack": "(a+)+$\naaaaaaaaaaaaaaaaaaaaaaaaaaaaab",
    }.items():
        write("content_pattern", name, text)

    write("sim_scene", "window",
          '{"foreground": 7, "windows": [{"handle": 7, "title": "App",'
          ' "processId": 5, "rect": [0, 0, 100, 100], "image": {"fill":'
          ' "#C0C0C0"}, "element": {"controlType": "window", "rect":'
          ' [0, 0, 100, 100], "children": [{"controlType": "button",'
          ' "name": "OK", "rect": [20, 30, 40, 20]}]}}]}')


def escape(data):
    return "".join("\\%03o" % b for b in data)


if __name__ == "__main__":
    sys.exit(main())
