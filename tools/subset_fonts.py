#!/usr/bin/python3
"""Subsets the Noto fonts to the characters the game shows.

Run with Debian's python (it has fontTools):  /usr/bin/python3 tools/subset_fonts.py
Reads the string tables (assets/localization), every string in the scene and
resource data (assets/scenes, assets/resources) and the string literals of the
game's code (src), then writes one small font per script to assets/fonts with
the licence beside them. Run it again after adding text in a new script.
"""
import json
import os
import re
import sys

from fontTools import subset

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "assets", "fonts")

FACES = [
    # (output, source, face index, script test)
    ("NotoSans-Regular.ttf", "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", 0, "latin"),
    ("NotoNaskhArabic-Regular.ttf", "/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf", 0, "arabic"),
    ("NotoSansSC-Regular.otf", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 2, "cjk"),
    ("NotoSansTC-Regular.otf", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 3, "cjk"),
]
# The language switch's labels are written in code.
ALWAYS = "English 简体中文 繁體中文 بالعربية"
ASCII = "".join(chr(c) for c in range(0x20, 0x7F))
LATIN_EXTRA = "".join(chr(c) for c in range(0xA0, 0x100)) + "–—‘’“”…•×÷€™°"


def is_arabic(c):
    o = ord(c)
    return 0x0600 <= o <= 0x06FF or 0x0750 <= o <= 0x077F or 0x08A0 <= o <= 0x08FF or 0xFB50 <= o <= 0xFDFF or 0xFE70 <= o <= 0xFEFF


def is_cjk(c):
    o = ord(c)
    return 0x2E80 <= o <= 0x9FFF or 0xF900 <= o <= 0xFAFF or 0xFF00 <= o <= 0xFFEF


def strings_in_json(value, out):
    if isinstance(value, str):
        out.append(value)
    elif isinstance(value, list):
        for v in value:
            strings_in_json(v, out)
    elif isinstance(value, dict):
        for k, v in value.items():
            out.append(k)
            strings_in_json(v, out)


def collect():
    texts = [ALWAYS]
    for sub in ("localization", "scenes", "resources"):
        for dirpath, _, files in os.walk(os.path.join(ROOT, "assets", sub)):
            for f in sorted(files):
                if f.endswith(".json"):
                    path = os.path.join(dirpath, f)
                    try:
                        with open(path, encoding="utf-8") as fh:
                            strings_in_json(json.load(fh), texts)
                    except (ValueError, OSError) as e:
                        print(f"skipping {path}: {e}", file=sys.stderr)
    literal = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
    for dirpath, _, files in os.walk(os.path.join(ROOT, "src")):
        for f in sorted(files):
            if f.endswith((".cpp", ".h")):
                with open(os.path.join(dirpath, f), encoding="utf-8", errors="replace") as fh:
                    texts.extend(literal.findall(fh.read()))
    return "".join(texts)


def write_licence():
    src = "/usr/share/doc/fonts-noto-core/copyright"
    with open(src, encoding="utf-8") as fh:
        all_lines = fh.read().split("\n")
    lines = []
    for i, line in enumerate(all_lines):
        # The licence text is the stand-alone paragraph, indented below its name.
        if line == "License: OFL-1.1" and i + 1 < len(all_lines) and all_lines[i + 1].startswith(" "):
            for body in all_lines[i + 1:]:
                if not body.startswith(" "):
                    break
                body = body[1:]
                lines.append("" if body == "." else body)
            break
    with open(os.path.join(OUT, "OFL.txt"), "w", encoding="utf-8") as fh:
        fh.write("Noto Sans, Noto Naskh Arabic and Noto Sans CJK: Copyright 2010-2020 Google Inc. and Google LLC.\n")
        fh.write("The files here are subsets of Debian's fonts-noto-core and fonts-noto-cjk, made by\n")
        fh.write("tools/subset_fonts.py, and are licensed under the SIL Open Font License, Version 1.1:\n\n")
        fh.write("\n".join(lines).strip() + "\n")


def main():
    text = collect()
    chars = set(text)
    sets = {
        "latin": set(ASCII + LATIN_EXTRA) | {c for c in chars if 0x20 <= ord(c) < 0x250},
        "arabic": set(ASCII) | {c for c in chars if is_arabic(c)} | set("٠١٢٣٤٥٦٧٨٩،؛؟\u200c\u200d\u200e\u200f"),
        "cjk": set(ASCII) | {c for c in chars if is_cjk(c)} | set("…·"),
    }
    os.makedirs(OUT, exist_ok=True)
    for out, source, face, script in FACES:
        unicodes = sorted(ord(c) for c in sets[script])
        opts = subset.Options()
        # Arabic needs its joining and mark features; Chinese is laid out
        # without any (vertical and regional forms would triple the size).
        opts.layout_features = ["*"] if script == "arabic" else ([] if script == "cjk" else opts.layout_features)
        if script == "cjk":
            opts.drop_tables += ["vhea", "vmtx", "VORG"]
            opts.desubroutinize = True
        opts.hinting = False
        opts.font_number = face
        opts.name_IDs = [0, 1, 2, 3, 4, 5, 6, 13, 14]
        font = subset.load_font(source, opts)
        sub = subset.Subsetter(opts)
        sub.populate(unicodes=unicodes)
        sub.subset(font)
        dest = os.path.join(OUT, out)
        subset.save_font(font, dest, opts)
        print(f"{out}: {len(unicodes)} characters, {os.path.getsize(dest) // 1024} KB")
    write_licence()


if __name__ == "__main__":
    main()
