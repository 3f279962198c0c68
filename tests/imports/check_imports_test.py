#!/usr/bin/env python3
"""The import contract checker's rules: tables of made-up import lists, then the real image against
altered copies of the reviewed list (each alteration must make the check fail).

usage: check_imports_test.py IMAGE CONTRACT
"""
import os
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # no byte-code beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_imports  # noqa: E402

IMAGE = None
CONTRACT = None
IN_IMAGE = (0x400000, 0x600000)


class Rules(unittest.TestCase):
    def test_table(self):
        contract = {
            "kernel32.dll!CloseHandle": "XP",
            "kernel32.dll!GetTickCount64": "Vista",
            "kernel32.dll!SetDefaultDllDirectories": "8",
            "wininet.dll!InternetOpenW": "XP",
            "usp10.dll!ScriptStringFree": "XP",
        }
        cases = [
            # (imports, expected fault fragments; empty: clean)
            ([("static", "KERNEL32.dll", "CloseHandle", None)], []),
            ([("static", "KERNEL32.dll", "GetTickCount64", None)], []),  # Vista is under the floor
            ([("static", "KERNEL32.dll", "CreateFileW", None)], ["not in the reviewed list"]),
            ([("static", "KERNEL32.dll", "SetDefaultDllDirectories", None)], ["above the floor"]),
            ([("static", "WININET.DLL", "InternetOpenW", None)], ["not a KnownDLL"]),
            ([("static", "GDI32.dll", "ScriptStringFree", None)], ["not in the reviewed list"]),
            ([("static", "usp10.dll", "ScriptStringFree", None)], ["not a KnownDLL"]),
            ([("delay", "wininet.dll", "InternetOpenW", 0x401000)], []),
            ([("delay", "wininet.dll", "InternetOpenW", 0)], ["load stub was dropped"]),
            ([("delay", "wininet.dll", "InternetReadFile", 0x401000)], ["not in the reviewed list"]),
            # A delay import may need any version: it is resolved at its first use.
            ([("delay", "kernel32.dll", "SetDefaultDllDirectories", 0x401010)], []),
        ]
        for imports, expected in cases:
            faults = check_imports.violations(imports, contract, IN_IMAGE)
            if not expected:
                self.assertEqual(faults, [], imports)
            for fragment in expected:
                self.assertTrue(any(fragment in f for f in faults), (imports, faults))

    def test_contract_lines(self):
        self.assertEqual(check_imports.read_contract(["# note", "", "KERNEL32.dll!CloseHandle  XP  # why"]),
                         {"kernel32.dll!CloseHandle": "XP"})
        for bad in (["kernel32.dll!CloseHandle"], ["kernel32.dll!CloseHandle  Win95"],
                    ["CloseHandle  XP"], ["a.dll!f XP", "A.DLL!f 7"]):
            with self.assertRaises(ValueError, msg=bad):
                check_imports.read_contract(bad)


class RealImage(unittest.TestCase):
    def run_check(self, contract_text):
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
            f.write(contract_text)
        try:
            return subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__), "check_imports.py"),
                                   IMAGE, "--contract", f.name], capture_output=True, text=True)
        finally:
            os.unlink(f.name)

    def test_reviewed_list_passes_and_alterations_fail(self):
        with open(CONTRACT) as f:
            lines = f.read().splitlines()
        self.assertEqual(self.run_check("\n".join(lines)).returncode, 0)

        def without(prefix):
            return "\n".join(l for l in lines if not l.startswith(prefix))

        def raised(prefix, version):
            return "\n".join((l.split()[0] + "  " + version) if l.startswith(prefix) else l for l in lines)

        alterations = [
            (without("kernel32.dll!CloseHandle "), "kernel32.dll!CloseHandle is not in the reviewed list"),
            (without("wininet.dll!InternetOpenW "), "wininet.dll!InternetOpenW is not in the reviewed list"),
            (without("usp10.dll!ScriptStringAnalyse "), "usp10.dll!ScriptStringAnalyse is not in"),
            (raised("user32.dll!CreateWindowExW ", "8"), "needs Windows 8, above the floor"),
        ]
        for text, fragment in alterations:
            result = self.run_check(text)
            self.assertEqual(result.returncode, 1, fragment)
            self.assertIn(fragment, result.stdout)

    def test_no_static_import_of_a_delay_loaded_dll(self):
        image = check_imports.Image(open(IMAGE, "rb").read())
        static = {dll.lower() for _, dll, _, _ in image.static_imports()}
        delayed = {dll.lower() for _, dll, _, _ in image.delay_imports()}
        self.assertTrue({"wininet.dll", "usp10.dll", "gdiplus.dll", "crypt32.dll", "bcrypt.dll"} <= delayed, delayed)
        # A KnownDLL may appear in both (its XP-missing functions are resolved at run time); no other.
        self.assertFalse((static & delayed) - check_imports.KNOWN_DLLS)
        self.assertTrue({"kernel32.dll", "ws2_32.dll", "shlwapi.dll"} <= delayed, delayed)
        self.assertEqual(image.dependent_load_flags(), 0x800)


if __name__ == "__main__":
    IMAGE, CONTRACT = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], "-v"])
