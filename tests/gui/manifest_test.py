#!/usr/bin/env python3
"""The installer's manifest, read out of each built program and parsed as XML.

    manifest_test.py WINDRES PROGRAM.exe...

windres turns the program's resources into a .res file; its RT_MANIFEST entry with ID 1 is the
manifest Windows reads when it starts the program. The checks follow the manifest's namespaces,
so a fragment in a comment or under the wrong element does not count.
"""
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
WINDOWS_SETTINGS_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
RT_MANIFEST = 24

WINDRES = None
PROGRAMS = []


def resources(program):
    """(type, name, data) of every resource of the program; numeric IDs as ints."""
    with tempfile.NamedTemporaryFile(suffix=".res") as res:
        subprocess.run([WINDRES, "-i", program, "-O", "res", "-o", res.name], check=True)
        with open(res.name, "rb") as stream:
            blob = stream.read()

    def name_or_id(offset):
        if blob[offset:offset + 2] == b"\xff\xff":
            return struct.unpack_from("<H", blob, offset + 2)[0], offset + 4
        end = offset
        while blob[end:end + 2] != b"\0\0":
            end += 2
        return blob[offset:end].decode("utf-16-le"), end + 2

    entries, offset = [], 0
    while offset + 8 <= len(blob):
        data_size, header_size = struct.unpack_from("<II", blob, offset)
        kind, after = name_or_id(offset + 8)
        name, _ = name_or_id(after)
        data = blob[offset + header_size:offset + header_size + data_size]
        if data_size or kind != 0:  # the empty first entry of every .res file
            entries.append((kind, name, data))
        offset += (header_size + data_size + 3) & ~3
    return entries


class Manifest(unittest.TestCase):
    def manifests(self):
        for program in PROGRAMS:
            found = [(name, data) for kind, name, data in resources(program) if kind == RT_MANIFEST]
            with self.subTest(program=program):
                self.assertEqual([name for name, _ in found], [1], "one manifest, the one Windows reads (ID 1)")
                yield program, ET.fromstring(found[0][1])

    def test_is_an_assembly_manifest(self):
        for program, root in self.manifests():
            with self.subTest(program=program):
                self.assertEqual(root.tag, "{%s}assembly" % ASM_V1)
                self.assertEqual(root.get("manifestVersion"), "1.0")

    def test_depends_on_common_controls_6(self):
        for program, root in self.manifests():
            with self.subTest(program=program):
                identities = root.findall("a:dependency/a:dependentAssembly/a:assemblyIdentity", {"a": ASM_V1})
                controls = [i for i in identities if i.get("name") == "Microsoft.Windows.Common-Controls"]
                self.assertEqual(len(controls), 1)
                self.assertEqual(controls[0].get("version"), "6.0.0.0")
                self.assertEqual(controls[0].get("type"), "win32")
                self.assertEqual(controls[0].get("publicKeyToken"), "6595b64144ccf1df")

    def test_asks_for_the_highest_available_level(self):
        # An administrator elevates (the Standard type writes into the Windows folder); a standard
        # user runs without a prompt.
        for program, root in self.manifests():
            with self.subTest(program=program):
                levels = root.findall("t:trustInfo/t:security/t:requestedPrivileges/t:requestedExecutionLevel",
                                      {"t": ASM_V3})
                self.assertEqual(len(levels), 1)
                self.assertEqual(levels[0].get("level"), "highestAvailable")
                self.assertEqual(levels[0].get("uiAccess"), "false")

    def test_declares_system_dpi_awareness(self):
        # The window scales itself by the system DPI once; Windows must not stretch it as well.
        for program, root in self.manifests():
            with self.subTest(program=program):
                aware = root.findall("v3:application/v3:windowsSettings/ws:dpiAware",
                                     {"v3": ASM_V3, "ws": WINDOWS_SETTINGS_2005})
                self.assertEqual([a.text.strip() for a in aware], ["true"])


if __name__ == "__main__":
    WINDRES, PROGRAMS = sys.argv[1], sys.argv[2:]
    unittest.main(argv=sys.argv[:1], verbosity=2)
