#!/usr/bin/python3
"""Builds the web fonts for the scripts that the translation tables and the language list use.

A plain Debian desktop has fonts for Latin, Greek and Cyrillic only, and the program must show
every language offline. So at build time each script's Noto font (Debian's fonts-noto-core and
fonts-noto-cjk) is cut down to exactly the characters the texts use, in a regular and a bold
weight, and written as woff2 with a style sheet whose `unicode-range` names the script's blocks:
the web view fetches a script's file only when text in that script is on screen, and the embedded
assets grow by the subsets alone.

Han characters are cut from the regional face of each Chinese and Japanese table (Simplified,
Traditional, Japanese), so every language shows its own glyph forms; the page puts the face of
the current language first (see index.css).

Output: ui/generated/script-fonts/ (script-fonts.css and the woff2 files). Nothing is rebuilt
while the texts, the source fonts and this script stay the same.

Needs python3-fonttools and python3-brotli (scripts/deps.sh installs them).
"""

import hashlib
import json
import os
import re
import sys
import unicodedata
from pathlib import Path

from fontTools import subset
from fontTools.ttLib import TTFont

UI = Path(__file__).resolve().parent.parent
I18N = UI / "src" / "i18n"
OUT = UI / "generated" / "script-fonts"
NOTO = Path("/usr/share/fonts/truetype/noto")
NOTO_CJK = Path("/usr/share/fonts/opentype/noto")

# Joiners take part in shaping (Indic conjuncts, Persian word forms), so the faces that shape them
# keep them.
JOINERS = [(0x200C, 0x200D)]

# Face index of each region in NotoSansCJK-*.ttc.
CJK_INDEX = {"JP": 0, "KR": 1, "SC": 2, "TC": 3}

CJK_COMMON = [(0x3000, 0x303F), (0xFF00, 0xFFEF)]  # CJK punctuation, full-width forms
HAN = [(0x2E80, 0x2FDF), (0x3400, 0x4DBF), (0x4E00, 0x9FFF), (0xF900, 0xFAFF)]
KANA = [(0x3040, 0x30FF), (0x31F0, 0x31FF)]
HANGUL = [(0x1100, 0x11FF), (0x3130, 0x318F), (0xA960, 0xA97F), (0xAC00, 0xD7FF)]


def noto(name, *ranges, joiners=False):
    return {
        "family": "DZ Scripts",
        "name": name.lower(),
        "files": {400: (NOTO / f"NotoSans{name}-Regular.ttf", 0), 700: (NOTO / f"NotoSans{name}-Bold.ttf", 0)},
        "ranges": list(ranges),
        "extra": JOINERS if joiners else [],
        "sources": None,  # every text file
    }


def cjk(family, region, ranges, sources):
    return {
        "family": family,
        "name": family.lower().replace(" ", "-"),
        "files": {
            400: (NOTO_CJK / "NotoSansCJK-Regular.ttc", CJK_INDEX[region]),
            700: (NOTO_CJK / "NotoSansCJK-Bold.ttc", CJK_INDEX[region]),
        },
        "ranges": ranges,
        "extra": [],
        "sources": sources,
    }


def ownership(code):
    """Text files whose Han characters a regional face draws: its table and the language list."""
    return lambda path: path.name in (f"{code}.ts", "languages.ts")


def not_regional(path):
    return path.name not in ("zh-TW.ts", "ja.ts")


FACES = [
    noto("Arabic", (0x0600, 0x06FF), (0x0750, 0x077F), (0x08A0, 0x08FF), (0xFB50, 0xFDFF), (0xFE70, 0xFEFF), joiners=True),
    noto("Hebrew", (0x0590, 0x05FF), (0xFB1D, 0xFB4F)),
    noto("Devanagari", (0x0900, 0x097F), (0xA8E0, 0xA8FF), (0x1CD0, 0x1CFF), joiners=True),
    noto("Bengali", (0x0980, 0x09FF), joiners=True),
    noto("Gurmukhi", (0x0A00, 0x0A7F), joiners=True),
    noto("Gujarati", (0x0A80, 0x0AFF), joiners=True),
    noto("Oriya", (0x0B00, 0x0B7F), joiners=True),
    noto("Tamil", (0x0B80, 0x0BFF), joiners=True),
    noto("Telugu", (0x0C00, 0x0C7F), joiners=True),
    noto("Kannada", (0x0C80, 0x0CFF), joiners=True),
    noto("Malayalam", (0x0D00, 0x0D7F), joiners=True),
    noto("Sinhala", (0x0D80, 0x0DFF), joiners=True),
    noto("Thai", (0x0E00, 0x0E7F)),
    noto("Lao", (0x0E80, 0x0EFF)),
    noto("Khmer", (0x1780, 0x17FF), (0x19E0, 0x19FF), joiners=True),
    noto("Myanmar", (0x1000, 0x109F), (0xA9E0, 0xA9FF), (0xAA60, 0xAA7F), joiners=True),
    noto("Georgian", (0x10A0, 0x10FF), (0x1C90, 0x1CBF), (0x2D00, 0x2D2F)),
    noto("Armenian", (0x0530, 0x058F), (0xFB13, 0xFB17)),
    noto("Ethiopic", (0x1200, 0x139F), (0x2D80, 0x2DDF), (0xAB00, 0xAB2F)),
    cjk("DZ Han SC", "SC", HAN + CJK_COMMON, not_regional),
    cjk("DZ Han TC", "TC", HAN + CJK_COMMON, ownership("zh-TW")),
    cjk("DZ Han JP", "JP", HAN + KANA + CJK_COMMON, ownership("ja")),
    cjk("DZ Hangul", "KR", HANGUL + CJK_COMMON, lambda path: True),
]


def text_files():
    return sorted([I18N / "english.ts", I18N / "languages.ts", *(I18N / "tables").glob("*.ts")])


def characters(paths):
    chars = set()
    for path in paths:
        chars.update(ord(c) for c in path.read_text(encoding="utf-8") if ord(c) > 0x7F)
    return chars


def with_case_forms(cps):
    """The code points plus those of their upper- and lower-case forms: the page transforms the case
    of some texts (badges, buttons, headings), and Georgian letters then become Mtavruli capitals,
    Armenian ones Armenian capitals, which the texts themselves never contain."""
    forms = set(cps)
    for cp in cps:
        for variant in (chr(cp).upper(), chr(cp).lower()):
            forms.update(ord(c) for c in variant)
    return forms


def with_decompositions(cps):
    """The code points plus those of their decompositions, recursively: shapers split some letters
    before they look for glyphs (Thai SARA AM into NIKHAHIT and SARA AA, Indic two-part vowels)."""
    todo, done = list(cps), set()
    while todo:
        cp = todo.pop()
        if cp in done:
            continue
        done.add(cp)
        parts = unicodedata.decomposition(chr(cp)).split()
        todo.extend(int(part, 16) for part in parts if not part.startswith("<"))
    return done


def in_ranges(cp, ranges):
    return any(lo <= cp <= hi for lo, hi in ranges)


def unicode_range(ranges):
    """Code point spans as a CSS unicode-range value."""
    return ", ".join(f"U+{lo:X}-{hi:X}" for lo, hi in sorted(ranges))


def subset_to_woff2(source, index, cps, target):
    options = subset.Options()
    options.flavor = "woff2"
    options.layout_features = ["*"]  # complex scripts need every shaping feature
    options.hinting = False  # the web view renders unhinted text smoothly; hints only add bytes
    options.desubroutinize = True  # compresses better inside woff2
    options.notdef_outline = True
    options.name_IDs = [1, 2, 3, 4, 5, 6]
    options.name_languages = [0x409]
    font = TTFont(source, fontNumber=index, recalcTimestamp=False, lazy=True)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=sorted(cps))
    subsetter.subset(font)
    # A letter the source font lacks would show as an empty box: stop the build instead.
    missing = sorted(set(cps) - set(font.getBestCmap()) - {cp for lo, hi in JOINERS for cp in range(lo, hi + 1)})
    if missing:
        sys.exit(f"{source} has no glyph for " + " ".join(f"U+{cp:04X}" for cp in missing))
    font.flavor = "woff2"
    font.save(target, reorderTables=False)


def plan():
    files = text_files()
    every = characters(files)
    faces = []
    for face in FACES:
        used = every if face["sources"] is None else characters([p for p in files if face["sources"](p)])
        cps = {cp for cp in with_case_forms(used) if in_ranges(cp, face["ranges"])}
        if not cps:
            continue
        shaped = with_decompositions(cps) | {cp for lo, hi in face["extra"] for cp in range(lo, hi + 1)}
        faces.append({**face, "cps": sorted(cps), "shaped": sorted(shaped)})
    return faces


def fingerprint(faces):
    digest = hashlib.sha256(Path(__file__).read_bytes())
    for face in faces:
        digest.update(json.dumps([face["name"], face["shaped"]]).encode())
        for weight, (source, index) in sorted(face["files"].items()):
            stat = source.stat()
            digest.update(f"{weight}:{source}:{index}:{stat.st_size}:{stat.st_mtime_ns}".encode())
    return digest.hexdigest()


def main():
    faces = plan()
    stamp = OUT / "stamp"
    key = fingerprint(faces)
    if stamp.is_file() and stamp.read_text() == key and (OUT / "script-fonts.css").is_file():
        return
    missing = [str(src) for f in faces for src, _ in f["files"].values() if not src.is_file()]
    if missing:
        sys.exit("Missing source fonts (install fonts-noto-core and fonts-noto-cjk): " + ", ".join(missing))

    OUT.mkdir(parents=True, exist_ok=True)
    for old in OUT.glob("*.woff2"):
        old.unlink()
    rules = [
        "/* Generated by ui/scripts/make_script_fonts.py from the translation tables and the language\n"
        "   list; Noto fonts (SIL Open Font License 1.1), cut down to the characters used. */"
    ]
    for face in faces:
        for weight, (source, index) in sorted(face["files"].items()):
            name = f"{face['name']}-{weight}.woff2"
            subset_to_woff2(source, index, face["shaped"], OUT / name)
            # Swap display: text never waits hidden for its face. The page asks for the faces of
            # its language as its script starts (main.tsx), so from memory they are there before
            # the first frame; a late one shows the fallback font for that moment.
            # The range is the script's blocks: the face loads once any letter of the script is
            # on screen (a letter outside the subset falls through to the next family). Joiners
            # belong to the cluster of the letter before them, which picks the face.
            rules.append(
                "@font-face {\n"
                f"  font-family: '{face['family']}';\n"
                "  font-style: normal;\n"
                f"  font-weight: {weight};\n"
                "  font-display: swap;\n"
                f"  src: url('./{name}') format('woff2');\n"
                f"  unicode-range: {unicode_range(face['ranges'])};\n"
                "}"
            )
    (OUT / "script-fonts.css").write_text("\n".join(rules) + "\n", encoding="utf-8")
    stamp.write_text(key)
    total = sum(p.stat().st_size for p in OUT.glob("*.woff2"))
    print(f"script fonts: {len(faces)} faces, {total} bytes of woff2 in {OUT.relative_to(UI)}")


if __name__ == "__main__":
    main()
