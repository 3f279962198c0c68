#!/usr/bin/env python3
"""The installer's size by part, printed by `./run build`.

    size_report.py <installer.exe> <link map> <skin archive> <font archive>

The file's sections (from the PE headers), the resources' archives, and the code and data by origin
from the link map: the product's folders, libcurl, the LZMA SDK, libstdc++, the C runtime (mingw-w64
and libgcc), the rest. Sizes of input sections are the map's; they add up to the sections' sizes
before alignment.
"""
import os
import re
import struct
import sys


def pe_sections(path):
    with open(path, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    count = struct.unpack_from("<H", data, pe + 6)[0]
    symbols, nsymbols = struct.unpack_from("<II", data, pe + 12)
    strings = symbols + 18 * nsymbols  # long section names ("/4") point into the COFF string table
    optional = struct.unpack_from("<H", data, pe + 20)[0]
    table = pe + 24 + optional
    sections = []
    for i in range(count):
        name, _, _, raw_size = struct.unpack_from("<8sIII", data, table + 40 * i)
        name = name.rstrip(b"\0").decode()
        if name.startswith("/") and name[1:].isdigit() and symbols:
            at = strings + int(name[1:])
            name = data[at:data.index(b"\0", at)].decode(errors="replace")
        elif name.startswith("/"):
            name += " (.eh_frame)" if raw_size else ""
        sections.append((name, raw_size))
    return sections


FOLDERS = ("app", "ui", "framework", "model", "net", "telemetry", "config", "utility")
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The product's object files by name ("log.cpp") -> the folder of their source.
FOLDER_OF = {}
for _folder in FOLDERS:
    for _dir, _, _files in os.walk(os.path.join(ROOT, _folder)):
        for _name in _files:
            if _name.endswith(".cpp"):
                FOLDER_OF.setdefault(_name, _folder)


def origin(source):
    base = os.path.basename(source)
    m = re.match(r"(?:.*/)?([^/(]+)\(([^)]+)\)$", source)
    archive = m.group(1) if m else base
    member = m.group(2) if m else base
    if archive == "liborvane_core.a" or "OrvaneInstaller.dir" in source:
        return "product"
    if archive == "libcurl.a":
        return "libcurl"
    if archive == "liblzmasdk.a":
        return "LZMA SDK"
    if archive.startswith("libstdc++"):
        return "libstdc++"
    if archive in ("libmingwex.a", "libmsvcrt.a", "libmingw32.a", "libgcc.a", "libgcc_eh.a",
                   "libwinpthread.a", "libmoldname.a") or member.endswith(".o") and "crt" in member:
        return "C runtime"
    if archive.endswith(".a") and archive.startswith("lib"):
        return "import stubs"
    return "other"


def map_by_origin(path):
    """Bytes of .text, .rdata/.data and .eh_frame input sections per origin."""
    sizes = {}
    kinds = {".text": "code", ".rdata": "data", ".data": "data", ".eh_frame": "unwind"}
    line_re = re.compile(r"^ (\.\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
    cont_re = re.compile(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
    pending = None
    with open(path, errors="replace") as f:
        for line in f:
            m = line_re.match(line)
            section = size = source = None
            if m:
                section, size, source = m.group(1), int(m.group(3), 16), m.group(4)
            elif pending:
                c = cont_re.match(line)
                if c:
                    section, size, source = pending, int(c.group(2), 16), c.group(3)
            pending = None
            if not m and section is None:
                n = re.match(r"^ (\.\S+)\s*$", line)
                if n:
                    pending = n.group(1)
                continue
            if size == 0 or int((m.group(2) if m else "1"), 16) == 0:
                continue
            kind = next((v for k, v in kinds.items()
                         if section == k or section.startswith(k + "$") or section.startswith(k + ".")), None)
            if kind is None:
                continue
            who = origin(source.strip())
            if who == "product":
                member = re.search(r"\(([^)]+)\.obj\)", source)
                who = "product " + (FOLDER_OF.get(member.group(1), "?") if member else "app")
            sizes.setdefault(who, {}).setdefault(kind, 0)
            sizes[who][kind] += size
    return sizes


def kb(n):
    return "%7.1f KB" % (n / 1024.0)


def main():
    exe, link_map, skin, fonts = sys.argv[1:5]
    total = os.path.getsize(exe)
    print("[build] OrvaneInstaller.exe by part (%d bytes, %s):" % (total, kb(total).strip()))
    sections = pe_sections(exe)
    rsrc = 0
    for name, size in sections:
        if name == ".rsrc":
            rsrc = size
    skin_size = os.path.getsize(skin) if os.path.exists(skin) else 0
    font_size = os.path.getsize(fonts) if os.path.exists(fonts) else 0
    print("[build]   sections:  " + ", ".join("%s %s" % (n, kb(s).strip()) for n, s in sections if s))
    print("[build]   resources: skin archive %s, font archive %s, icon/manifest/rest %s" % (
        kb(skin_size).strip(), kb(font_size).strip(), kb(max(rsrc - skin_size - font_size, 0)).strip()))
    if os.path.exists(link_map):
        by = map_by_origin(link_map)
        order = sorted(by, key=lambda k: -sum(by[k].values()))
        print("[build]   code, data and unwind tables by origin (link map):")
        for who in order:
            s = by[who]
            print("[build]     %-18s %s  (code %s, data %s, unwind %s)" % (
                who, kb(sum(s.values())), kb(s.get("code", 0)).strip(), kb(s.get("data", 0)).strip(),
                kb(s.get("unwind", 0)).strip()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
