#!/usr/bin/env python3
"""Fills two data directories of a linked 32-bit PE image that GNU ld leaves empty.

- Load configuration (directory 10): `_load_config_used` (app/load_config.c), size from its first
  field.
- Delay imports (directory 13): the descriptors that the delay-import libraries of
  cmake/delay_imports.cmake place in ".text$2" (`__DELAY_IMPORT_DESCRIPTOR_*`), which sort together,
  followed by the zero descriptor `orvane_delay_import_end` (".text$3") that ends the table.

The addresses come from the symbol table of --symbols (default: the first image), so an image that
was stripped afterwards can be patched with the symbols of its unstripped copy. The build fails when
the descriptors are not one contiguous table ending in the zero descriptor.

usage: pe_directories.py --nm NM [--symbols IMAGE] IMAGE...
"""
import argparse
import struct
import subprocess
import sys

DIR_LOAD_CONFIG = 10
DIR_DELAY_IMPORT = 13
DESCRIPTOR_SIZE = 32


def fail(message):
    sys.stderr.write("pe_directories: " + message + "\n")
    sys.exit(1)


def symbols(nm, image):
    out = subprocess.run([nm, image], check=True, capture_output=True, text=True).stdout
    table = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3:
            table[parts[2]] = int(parts[0], 16)
    return table


def headers(data):
    if data[:2] != b"MZ":
        fail("not an MZ image")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        fail("no PE signature")
    opt = pe + 24
    if struct.unpack_from("<H", data, opt)[0] != 0x10B:
        fail("not a 32-bit image")
    image_base = struct.unpack_from("<I", data, opt + 28)[0]
    count = struct.unpack_from("<I", data, opt + 92)[0]
    dirs = opt + 96
    return image_base, dirs, count, opt


def read_rva(data, rva):
    """File offset of an RVA (sections from the header)."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    nsections = struct.unpack_from("<H", data, pe + 6)[0]
    opt_size = struct.unpack_from("<H", data, pe + 20)[0]
    sec = pe + 24 + opt_size
    for i in range(nsections):
        vsize, vaddr, rawsize, rawptr = struct.unpack_from("<IIII", data, sec + 40 * i + 8)
        if vaddr <= rva < vaddr + max(vsize, rawsize):
            return rawptr + (rva - vaddr)
    fail("RVA 0x%x is in no section" % rva)


def checksum(data, checksum_offset):
    total = 0
    length = len(data)
    padded = data + (b"\0" if length % 2 else b"")
    for i in range(0, len(padded), 2):
        if i == checksum_offset or i == checksum_offset + 2:
            continue
        total += struct.unpack_from("<H", padded, i)[0]
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return (total + length) & 0xFFFFFFFF


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nm", required=True)
    parser.add_argument("--symbols")
    parser.add_argument("images", nargs="+")
    args = parser.parse_args()
    syms = symbols(args.nm, args.symbols or args.images[0])

    config = syms.get("__load_config_used")
    end = syms.get("_orvane_delay_import_end")
    if config is None or end is None:
        fail("the image lacks _load_config_used or orvane_delay_import_end (app/load_config.c)")
    descriptors = sorted(v for k, v in syms.items() if k.startswith("__DELAY_IMPORT_DESCRIPTOR_"))

    for image in args.images:
        with open(image, "rb") as f:
            data = bytearray(f.read())
        image_base, dirs, count, opt = headers(data)
        if count <= DIR_DELAY_IMPORT:
            fail("%s: only %d data directories" % (image, count))

        config_size = struct.unpack_from("<I", data, read_rva(data, config - image_base))[0]
        struct.pack_into("<II", data, dirs + 8 * DIR_LOAD_CONFIG, config - image_base, config_size)

        if descriptors:
            first = descriptors[0]
            expected = [first + DESCRIPTOR_SIZE * i for i in range(len(descriptors))]
            if descriptors != expected or end != first + DESCRIPTOR_SIZE * len(descriptors):
                fail("the delay-import descriptors are not one table ending in orvane_delay_import_end: "
                     + ", ".join("0x%x" % d for d in descriptors) + "; end 0x%x" % end)
            terminator = read_rva(data, end - image_base)
            if any(data[terminator:terminator + DESCRIPTOR_SIZE]):
                fail("orvane_delay_import_end is not a zero descriptor")
            for d in descriptors:
                attributes = struct.unpack_from("<I", data, read_rva(data, d - image_base))[0]
                if attributes != 1:
                    fail("descriptor at 0x%x is not RVA-based (attributes %d)" % (d, attributes))
            struct.pack_into("<II", data, dirs + 8 * DIR_DELAY_IMPORT, first - image_base,
                             DESCRIPTOR_SIZE * (len(descriptors) + 1))
        else:
            struct.pack_into("<II", data, dirs + 8 * DIR_DELAY_IMPORT, 0, 0)

        checksum_offset = opt + 64
        if struct.unpack_from("<I", data, checksum_offset)[0] != 0:
            struct.pack_into("<I", data, checksum_offset, 0)
            struct.pack_into("<I", data, checksum_offset, checksum(bytes(data), checksum_offset))
        with open(image, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
