#!/usr/bin/python3
"""Prepares the language resources of a staged copy of the skin (run by the build).

1. Writes the deployment profile's customer-service page into the "customerLink" row of
   <skin>/multi_language.tsv, in place of the placeholder the committed table holds.
2. Writes one string bundle per language, <skin>/language/downloader_<code>.xml, holding every
   text id of the table with the text of that language's column.

The table is checked on the way: UTF-8, CR LF line ends, a header of the id columns and the
locales, a "language_name" second line, every line with the header's number of cells, no id twice.
Any problem stops the build with a message naming the line.
"""
import argparse
import os
import sys

TABLE = "multi_language.tsv"
PLACEHOLDER = "{{web_pages.customer_service}}"
CUSTOMER_LINK_ID = "customerLink"

# Bundle code -> locale column (the installer's short-code to locale table).
BUNDLES = {
    "ar": "ar_IL", "cn": "zh_CN", "de": "de_DE", "en": "en_US", "es": "es_ES", "fa": "fa_IR",
    "fr": "fr_FR", "id": "in_ID", "jp": "ja_JP", "kr": "ko_KR", "pt": "pt_PT", "ru": "ru_RU",
    "th": "th_TH", "tr": "tr_TR", "tw": "zh_TW", "vn": "vi_VN",
}


def fail(message):
    sys.stderr.write("stage_language.py: %s\n" % message)
    sys.exit(1)


def xml_escape(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;").replace("'", "&apos;"))


def read_table(path):
    try:
        raw = open(path, "rb").read()
    except OSError as e:
        fail("cannot read %s: %s" % (path, e))
    if raw.startswith(b"\xef\xbb\xbf"):
        fail("%s starts with a byte-order mark" % path)
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as e:
        fail("%s is not UTF-8: %s" % (path, e))
    if not text.endswith("\r\n"):
        fail("%s must end with CR LF" % path)
    lines = text[:-2].split("\r\n")
    for number, line in enumerate(lines, 1):
        if "\r" in line or "\n" in line:
            fail("%s line %d: a line end other than CR LF" % (path, number))
    return [line.split("\t") for line in lines]


def check_table(rows, path):
    if len(rows) < 2 or len(rows[0]) < 3 or rows[0][1] != "language_code" or rows[1][1] != "language_name":
        fail("%s: the first two lines must be the header (\"language_code\") and \"language_name\"" % path)
    width = len(rows[0])
    seen = set()
    for number, cells in enumerate(rows, 1):
        if len(cells) != width:
            fail("%s line %d: %d cells, the header has %d" % (path, number, len(cells), width))
        if number > 2:
            if not cells[0] or not cells[1]:
                fail("%s line %d: empty group or id cell" % (path, number))
            if cells[1] in seen:
                fail("%s line %d: id \"%s\" appears twice" % (path, number, cells[1]))
            seen.add(cells[1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--skin", required=True, help="the staged skin folder (changed in place)")
    parser.add_argument("--customer-service", required=True, help="the customer-service page address")
    args = parser.parse_args()

    link = args.customer_service
    if not link or any(c in link for c in "\t\r\n") or PLACEHOLDER in link:
        fail("unusable customer-service address %r" % link)

    path = os.path.join(args.skin, TABLE)
    rows = read_table(path)
    check_table(rows, path)

    link_rows = [cells for cells in rows[2:] if cells[1] == CUSTOMER_LINK_ID]
    if len(link_rows) != 1 or any(cell != PLACEHOLDER for cell in link_rows[0][2:]):
        fail("%s: the \"%s\" row must hold %s in every language" % (path, CUSTOMER_LINK_ID, PLACEHOLDER))
    link_rows[0][2:] = [link] * (len(link_rows[0]) - 2)
    for number, cells in enumerate(rows, 1):
        if any(PLACEHOLDER in cell for cell in cells):
            fail("%s line %d: placeholder outside the \"%s\" row" % (path, number, CUSTOMER_LINK_ID))

    with open(path, "wb") as out:
        out.write("".join("\t".join(cells) + "\r\n" for cells in rows).encode("utf-8"))

    header = rows[0]
    folder = os.path.join(args.skin, "language")
    os.makedirs(folder, exist_ok=True)
    for code, locale in sorted(BUNDLES.items()):
        if locale not in header:
            fail("%s: no column \"%s\" for the bundle \"%s\"" % (path, locale, code))
        column = header.index(locale)
        parts = ['<?xml version="1.0" encoding="UTF-8" ?>\r\n', '<StringBundle ver="100">\r\n']
        for cells in rows[2:]:
            parts.append('    <String id="%s">%s</String>\r\n' % (xml_escape(cells[1]), xml_escape(cells[column])))
        parts.append("</StringBundle>\r\n")
        with open(os.path.join(folder, "downloader_%s.xml" % code), "wb") as out:
            out.write("".join(parts).encode("utf-8"))


if __name__ == "__main__":
    main()
