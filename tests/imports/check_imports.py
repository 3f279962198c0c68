#!/usr/bin/env python3
"""The installer's import table against the reviewed list cmake/import_contract.txt.

Reads the static and the delay imports and the load configuration of a 32-bit PE image and fails
(exit 1, one line per fault) when
- an import (static or delayed) is not in the list;
- a static import comes from a DLL that is not a KnownDLL on every Windows from 7 to 11 (the loader
  takes only those from the system folder whatever the search order);
- a static import's minimum Windows version is above the supported floor, Windows 7 SP1;
- a delay import's address slot does not point at its load stub inside the image (the stub was
  dropped at the link, the first call would jump to nothing);
- the load configuration is missing or its DependentLoadFlags is not LOAD_LIBRARY_SEARCH_SYSTEM32.
The static DLL list is cross-checked with `objdump -p` when --objdump is given.

usage: check_imports.py --contract LIST IMAGE [--objdump OBJDUMP]
       check_imports.py --print IMAGE          (the import table, one "kind DLL!function" a line)
"""
import argparse
import struct
import subprocess
import sys

# Oldest first. "7-SP1" is the supported floor.
VERSIONS = ["2000", "XP", "XP-SP2", "XP-SP3", "Vista", "Vista-SP1", "7", "7-SP1", "8", "8.1", "10"]
FLOOR = "7-SP1"
XP_FLOOR = "XP-SP3"

# In the KnownDLLs of every Windows from 7 to 11 (ntdll is always the system's).
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "comdlg32.dll", "difxapi.dll", "gdi32.dll", "imagehlp.dll",
    "imm32.dll", "kernel32.dll", "msctf.dll", "msvcrt.dll", "normaliz.dll", "nsi.dll", "ntdll.dll",
    "ole32.dll", "oleaut32.dll", "psapi.dll", "rpcrt4.dll", "sechost.dll", "setupapi.dll",
    "shell32.dll", "shlwapi.dll", "user32.dll", "wldap32.dll", "ws2_32.dll",
}

LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800
DEPENDENT_LOAD_FLAGS_OFFSET = 0x36


class Image:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("not an MZ image")
        pe = self.u32(0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        opt = pe + 24
        if self.u16(opt) != 0x10B:
            raise ValueError("not a 32-bit image")
        self.image_base = self.u32(opt + 28)
        self.image_size = self.u32(opt + 56)
        self.dirs = [struct.unpack_from("<II", data, opt + 96 + 8 * i) for i in range(self.u32(opt + 92))]
        nsections = self.u16(pe + 6)
        sec = opt + self.u16(pe + 20)
        self.sections = [struct.unpack_from("<IIII", data, sec + 40 * i + 8) for i in range(nsections)]

    def u16(self, off):
        return struct.unpack_from("<H", self.data, off)[0]

    def u32(self, off):
        return struct.unpack_from("<I", self.data, off)[0]

    def offset(self, rva):
        for vsize, vaddr, rawsize, rawptr in self.sections:
            if vaddr <= rva < vaddr + max(vsize, rawsize):
                return rawptr + (rva - vaddr)
        raise ValueError("RVA 0x%x is in no section" % rva)

    def string(self, rva):
        off = self.offset(rva)
        return self.data[off:self.data.index(b"\0", off)].decode("ascii")

    def names(self, int_rva):
        """Function names (or "#ordinal") of an import name table."""
        out = []
        off = self.offset(int_rva)
        while True:
            entry = self.u32(off)
            if entry == 0:
                return out
            out.append("#%d" % (entry & 0xFFFF) if entry & 0x80000000 else self.string(entry + 2))
            off += 4

    def static_imports(self):
        rva, size = self.dirs[1]
        result = []
        if not rva:
            return result
        off = self.offset(rva)
        while True:
            ilt, _, _, name, iat = struct.unpack_from("<IIIII", self.data, off)
            if name == 0:
                return result
            dll = self.string(name)
            for function in self.names(ilt or iat):
                result.append(("static", dll, function, None))
            off += 20

    def delay_imports(self):
        """(kind, dll, function, address slot value) of every delay import."""
        rva, size = self.dirs[13] if len(self.dirs) > 13 else (0, 0)
        result = []
        if not rva:
            return result
        off = self.offset(rva)
        while True:
            attrs, name, hmod, iat, int_ = struct.unpack_from("<IIIII", self.data, off)
            if name == 0:
                return result
            if attrs != 1:
                raise ValueError("delay descriptor at RVA 0x%x is not RVA-based" % rva)
            dll = self.string(name)
            slot = self.offset(iat)
            for i, function in enumerate(self.names(int_)):
                result.append(("delay", dll, function, self.u32(slot + 4 * i)))
            off += 32

    def dependent_load_flags(self):
        """DependentLoadFlags of the load configuration, None without one (or a shorter one)."""
        if len(self.dirs) <= 10 or not self.dirs[10][0]:
            return None
        off = self.offset(self.dirs[10][0])
        if self.u32(off) < DEPENDENT_LOAD_FLAGS_OFFSET + 2:
            return None
        return self.u16(off + DEPENDENT_LOAD_FLAGS_OFFSET)


def read_contract(lines):
    """{"dll!function" (DLL in lower case): version}; raises ValueError on a malformed line."""
    contract = {}
    for number, line in enumerate(lines, 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        parts = line.split()
        if len(parts) != 2 or "!" not in parts[0] or parts[1] not in VERSIONS:
            raise ValueError("line %d: expected \"DLL!function  version\" with a version of %s: %r"
                             % (number, " ".join(VERSIONS), line))
        dll, function = parts[0].split("!", 1)
        key = dll.lower() + "!" + function
        if key in contract:
            raise ValueError("line %d: %s is listed twice" % (number, key))
        contract[key] = parts[1]
    return contract


def violations(imports, contract, image_range=None):
    """Faults of an import list [(kind, dll, function, slot)] against the contract."""
    faults = []
    for kind, dll, function, slot in imports:
        key = dll.lower() + "!" + function
        version = contract.get(key)
        if version is None:
            faults.append("%s import %s is not in the reviewed list" % (kind, key))
        if kind == "static":
            if dll.lower() not in KNOWN_DLLS:
                faults.append("static import %s: %s is not a KnownDLL; delay-load it" % (key, dll))
            if version is not None and VERSIONS.index(version) > VERSIONS.index(FLOOR):
                faults.append("static import %s needs Windows %s, above the floor %s" % (key, version, FLOOR))
        elif image_range is not None:
            low, high = image_range
            if not (low <= slot < high):
                faults.append("delay import %s: its address slot (0x%x) does not point into the image; "
                              "the load stub was dropped at the link" % (key, slot))
    return faults


def objdump_dlls(objdump, path):
    out = subprocess.run([objdump, "-p", path], check=True, capture_output=True, text=True).stdout
    return sorted(line.split("DLL Name:", 1)[1].strip().lower()
                  for line in out.splitlines() if "DLL Name:" in line)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("image")
    parser.add_argument("--contract")
    parser.add_argument("--objdump")
    parser.add_argument("--print", action="store_true")
    args = parser.parse_args()
    with open(args.image, "rb") as f:
        image = Image(f.read())
    imports = image.static_imports() + image.delay_imports()
    if args.print:
        for kind, dll, function, _ in imports:
            print("%-6s %s!%s" % (kind, dll, function))
        return 0

    with open(args.contract) as f:
        contract = read_contract(f)
    faults = violations(imports, contract,
                        (image.image_base, image.image_base + image.image_size))
    flags = image.dependent_load_flags()
    if flags != LOAD_LIBRARY_SEARCH_SYSTEM32:
        faults.append("load configuration: DependentLoadFlags is %s, expected 0x800 (system folder)"
                      % ("missing" if flags is None else "0x%x" % flags))
    if args.objdump:
        ours = sorted({dll.lower() for kind, dll, _, _ in imports if kind == "static"})
        theirs = objdump_dlls(args.objdump, args.image)
        if ours != theirs:
            faults.append("static DLLs read here %s differ from objdump's %s" % (ours, theirs))

    present = {dll.lower() + "!" + function for _, dll, function, _ in imports}
    stale = sorted(set(contract) - present)
    above_xp = sorted("%s (%s)" % (dll.lower() + "!" + function, contract[dll.lower() + "!" + function])
                      for kind, dll, function, _ in imports
                      if kind == "static" and dll.lower() + "!" + function in contract
                      and VERSIONS.index(contract[dll.lower() + "!" + function]) > VERSIONS.index(XP_FLOOR))
    print("%d static and %d delay imports" % (sum(1 for i in imports if i[0] == "static"),
                                              sum(1 for i in imports if i[0] == "delay")))
    print("static imports above Windows XP SP3: " + (", ".join(above_xp) or "none"))
    if stale:
        print("listed but not imported (may go from the list): " + ", ".join(stale))
    for fault in faults:
        print("FAULT: " + fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
