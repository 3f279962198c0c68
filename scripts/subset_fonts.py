#!/usr/bin/env python3
"""Subsets the installer's two fonts to what it can be asked to draw, keeping their file names.

    subset_fonts.py --skin <ui/skin> --out <folder> <font file>=<archive name> ...

Kept: every character of the skin's texts (the language table ui/skin/multi_language.tsv and the
layouts), and whole ranges for texts that come from servers: Latin (Basic Latin, Latin-1, Extended-A
and -B, Extended Additional with Vietnamese, the combining marks), Greek, Cyrillic (with its
supplement), general punctuation and currency signs, and every Hangul syllable. A character a face
does not have stays out of it; such text draws through the framework's fallback among the installed
faces, as before. The faces keep their names, kerning and fontTools' default layout features (the
ones text shaping applies by itself: composition, marks, ligatures, kerning, local forms); dropped are
the optional ones (small capitals, figure styles, stylistic sets), the glyph names and the TrueType
hinting programs (Roboto ships without them; for the Korean face they are half of its bytes).
fontTools (Debian: python3-fonttools, installed by scripts/install-deps.sh) does the subsetting.
"""
import argparse
import os
import sys

RANGES = [
    (0x0020, 0x007E),  # Basic Latin
    (0x00A0, 0x024F),  # Latin-1 Supplement, Latin Extended-A and -B
    (0x0300, 0x036F),  # combining diacritical marks
    (0x0370, 0x03FF),  # Greek and Coptic
    (0x0400, 0x052F),  # Cyrillic, Cyrillic Supplement
    (0x1E00, 0x1EFF),  # Latin Extended Additional (Vietnamese)
    (0x2000, 0x206F),  # general punctuation
    (0x20A0, 0x20CF),  # currency symbols
    (0xAC00, 0xD7A3),  # Hangul syllables
]


def skin_characters(skin):
    chars = set()
    for folder, _, files in os.walk(skin):
        for name in files:
            if name.endswith((".tsv", ".xml")):
                with open(os.path.join(folder, name), encoding="utf-8", errors="ignore") as f:
                    chars.update(f.read())
    return {ord(c) for c in chars if ord(c) >= 0x20}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--skin", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("fonts", nargs="+", help="<font file>=<name in the archive>")
    args = parser.parse_args()
    try:
        from fontTools import subset
    except ImportError:
        print("subset_fonts.py: fontTools is missing (python3-fonttools; scripts/install-deps.sh)", file=sys.stderr)
        return 1
    codepoints = skin_characters(args.skin)
    for first, last in RANGES:
        codepoints.update(range(first, last + 1))
    os.makedirs(args.out, exist_ok=True)
    for entry in args.fonts:
        source, _, name = entry.partition("=")
        options = subset.Options()
        options.name_IDs = ["*"]
        options.name_languages = ["*"]
        options.name_legacy = True
        options.notdef_outline = True
        options.glyph_names = False
        options.legacy_kern = True
        options.hinting = False
        font = subset.load_font(source, options)
        subsetter = subset.Subsetter(options)
        subsetter.populate(unicodes=codepoints)
        subsetter.subset(font)
        target = os.path.join(args.out, name)
        subset.save_font(font, target, options)
        print("%s: %d -> %d bytes" % (name, os.path.getsize(source), os.path.getsize(target)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
