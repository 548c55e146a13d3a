#!/usr/bin/env python3
"""Checks the Windows product as built: a PE32 executable for i386 with the GUI subsystem and
a correct checksum, importing system DLLs only, carrying the package, the message text, the
progress dialog, the icon group and the manifest.

Usage: check_pe.py EXECUTABLE MESSAGE_TEXT [--attach ATTACHER] [--require]
With --attach, a new package (larger than the one built in) is first attached to a copy of the
executable by ATTACHER (tools/attach_resources), and the copy must pass the same checks and
carry that package.
Exit 77 (skipped) when the executable has not been built; with --require (CI) that fails.
"""
import argparse
import hashlib
import os
import random
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

SKIPPED = 77
RT_ICON, RT_DIALOG, RT_GROUP_ICON, RT_MANIFEST = 3, 5, 14, 24
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll",
               "ole32.dll", "psapi.dll", "msvcrt.dll", "comctl32.dll"}


class Image:
    """Just enough of a PE file: headers, sections, and reading by RVA."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise AssertionError("no MZ header")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise AssertionError("no PE signature")
        self.machine, sections, _, _, _, optional_size, self.characteristics = \
            struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        self.checksum_offset = optional + 64
        self.size_of_image = struct.unpack_from("<I", data, optional + 56)[0]
        self.magic = struct.unpack_from("<H", data, optional)[0]
        self.subsystem = struct.unpack_from("<H", data, optional + 68)[0]
        # The data directories follow the count, which sits further on in a PE32+ header.
        directories = optional + (96 if self.magic == 0x10B else 112)
        self.directories = [struct.unpack_from("<II", data, directories + 8 * i)
                            for i in range(struct.unpack_from("<I", data, directories - 4)[0])]
        self.sections = []
        self.section_names = []
        table = optional + optional_size
        for i in range(sections):
            name, virtual_size, rva, raw_size, raw_offset = struct.unpack_from("<8sIIII", data,
                                                                              table + 40 * i)
            self.sections.append((rva, max(virtual_size, raw_size), raw_offset))
            self.section_names.append(name.rstrip(b"\0").decode("latin-1"))

    def offset(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise AssertionError("RVA %#x is in no section" % rva)

    def read(self, rva, size):
        at = self.offset(rva)
        return self.data[at:at + size]

    def c_string(self, rva):
        at = self.offset(rva)
        return self.data[at:self.data.index(b"\0", at)].decode("ascii")


def imported_dlls(image):
    rva, _ = image.directories[1]
    names = []
    while True:
        descriptor = struct.unpack("<IIIII", image.read(rva, 20))
        if not any(descriptor):
            return names
        names.append(image.c_string(descriptor[3]).lower())
        rva += 20


def checksum(data, checksum_offset):
    """The PE checksum: 16-bit words summed with their carries folded back, without the
    checksum field, plus the file's length."""
    padded = data + b"\0" * (len(data) % 2)
    words = struct.unpack("<%dH" % (len(padded) // 2), padded)
    total = sum(words) - sum(struct.unpack_from("<HH", data, checksum_offset))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return total + len(data)


def resources(image):
    """{(type, name): bytes}, types and names as ints or upper-case strings (first language)."""
    found = {}
    for (kind, name, _), data in resource_entries(image).items():
        found.setdefault((kind, name), data)
    return found


def resource_entries(image):
    """{(type, name, language): bytes} for every language entry of the resource tree."""
    base, _ = image.directories[2]

    def entries(rva):
        named, numbered = struct.unpack("<HH", image.read(rva + 12, 4))
        for i in range(named + numbered):
            key, target = struct.unpack("<II", image.read(rva + 16 + 8 * i, 8))
            if key & 0x80000000:
                length = struct.unpack("<H", image.read(base + (key & 0x7FFFFFFF), 2))[0]
                key = image.read(base + (key & 0x7FFFFFFF) + 2, 2 * length).decode("utf-16-le")
            yield key, target

    found = {}
    for kind, names in entries(base):
        for name, languages in entries(base + (names & 0x7FFFFFFF)):
            for language, leaf in entries(base + (languages & 0x7FFFFFFF)):
                data_rva, size = struct.unpack("<II", image.read(base + leaf, 8))
                found[(kind, name, language)] = image.read(data_rva, size)
    return found


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, fmt):
        values = struct.unpack_from("<" + fmt, self.data, self.at)
        self.at += struct.calcsize("<" + fmt)
        return values if len(values) > 1 else values[0]

    def sz_or_ord(self):
        """A string, or an ordinal after 0xFFFF, as in dialog templates."""
        if self.take("H") == 0xFFFF:
            return self.take("H")
        self.at -= 2
        text = ""
        while (unit := self.take("H")) != 0:
            text += chr(unit)
        return text

    def align(self):
        self.at = (self.at + 3) & ~3


def dialog(template):
    """The extended dialog template as plain values."""
    r = Reader(template)
    version, signature, _help, ex_style, style, count, x, y, cx, cy = r.take("HHIIIHhhhh")
    assert (version, signature) == (1, 0xFFFF), "not an extended template"
    result = {"exStyle": ex_style, "style": style, "rect": (x, y, cx, cy), "menu": r.sz_or_ord(),
              "class": r.sz_or_ord(), "title": r.sz_or_ord()}
    if style & 0x40:  # DS_SETFONT
        result["font"] = (r.take("H"), r.take("H"), r.take("B"), r.take("B"), r.sz_or_ord())
    result["controls"] = []
    for _ in range(count):
        r.align()
        _help, ex_style, style, x, y, cx, cy, control_id = r.take("IIIhhhhI")
        kind = r.sz_or_ord()
        kind = {0x80: "button", 0x81: "edit"}.get(kind, kind).lower() if isinstance(kind, int) \
            else kind.lower()
        title = r.sz_or_ord()
        extra = r.take("H")
        r.at += extra
        result["controls"].append({"id": control_id, "class": kind, "style": style,
                                   "exStyle": ex_style, "rect": (x, y, cx, cy), "text": title})
    return result


def check(path, message_text_path, package_path=None):
    with open(path, "rb") as f:
        image = Image(f.read())
    problems = []

    def expect(condition, what):
        if not condition:
            problems.append(what)

    stored = struct.unpack_from("<I", image.data, image.checksum_offset)[0]
    expect(stored == checksum(image.data, image.checksum_offset),
           "the checksum %#x is not the image's" % stored)

    expect(image.machine == 0x14C, "machine %#x is not i386" % image.machine)
    expect(image.magic == 0x10B, "optional header %#x is not PE32" % image.magic)
    expect(image.subsystem == 2, "subsystem %d is not the GUI" % image.subsystem)
    # 4 GB of address space on 64-bit Windows, for the package mapped with the image.
    expect(image.characteristics & 0x20, "not large-address-aware")

    dlls = imported_dlls(image)
    foreign = [dll for dll in dlls if dll not in SYSTEM_DLLS]
    expect(not foreign, "imports DLLs that are not the system's: %s" % foreign)
    expect("psapi.dll" in dlls or "kernel32.dll" in dlls, "imports %s" % dlls)

    found = resources(image)
    package = found.get(("PATCHDATA", 101))
    expect(package is not None, "no PATCHDATA 101")
    if package is not None:
        expect(len(package) > 34 and hashlib.sha1(package[:-20]).digest() == package[-20:],
               "PATCHDATA 101 does not end in the SHA-1 of its other bytes")
    if package_path is not None:
        with open(package_path, "rb") as f:
            expect(package == f.read(), "PATCHDATA 101 is not the attached package")

    with open(message_text_path, "rb") as f:
        expect(found.get(("LOCAL", 103)) == f.read(), '"LOCAL" 103 is not the message text')

    template = found.get((RT_DIALOG, 101))
    expect(template is not None, "no dialog 101")
    if template is not None:
        expect(dialog(template) == {
            "exStyle": 0x00020000, "style": 0x800008CC, "rect": (0, 0, 155, 51), "menu": "",
            "class": "", "title": "", "font": (8, 400, 0, 1, "MS Shell Dlg"),
            "controls": [
                {"id": 2, "class": "button", "style": 0x50010000, "exStyle": 0,
                 "rect": (53, 30, 50, 14), "text": ""},
                {"id": 1005, "class": "edit", "style": 0x50010805, "exStyle": 0,
                 "rect": (7, 7, 141, 21), "text": ""},
            ]}, "dialog 101 differs from its template: %s" % (dialog(template),))

    group = found.get((RT_GROUP_ICON, 102))
    expect(group is not None, "no icon group 102")
    if group is not None:
        _, kind, count = struct.unpack_from("<HHH", group)
        sizes = []
        for i in range(count):
            width, height, _, _, _, bits, _, icon_id = struct.unpack_from("<BBBBHHIH", group,
                                                                          6 + 14 * i)
            sizes.append((width, height, bits))
            icon = found.get((RT_ICON, icon_id))
            expect(icon is not None and struct.unpack_from("<IiiHH", icon)[1:5:3] == (width, 32),
                   "icon image %d is not a %d-pixel 32-bit bitmap" % (icon_id, width))
        expect((kind, sorted(sizes)) == (1, [(16, 16, 32), (24, 24, 32), (32, 32, 32),
                                             (48, 48, 32)]),
               "icon group 102 holds %s" % sizes)

    manifest = found.get((RT_MANIFEST, 1))
    expect(manifest is not None, "no manifest (type 24, id 1)")
    if manifest is not None:
        level = ElementTree.fromstring(manifest).find(
            ".//{urn:schemas-microsoft-com:asm.v3}requestedExecutionLevel")
        expect(level is not None and level.get("level") == "requireAdministrator"
               and level.get("uiAccess") == "false",
               "the manifest does not request requireAdministrator without uiAccess")
    return problems


def attached_copy(path, attacher, folder):
    """A copy of the executable with a new package, larger than any built in, attached by
    `attacher`; returns the copy's and the package's paths."""
    body = random.Random(7).randbytes(3 << 20)
    package = os.path.join(folder, "attached.pkg")
    with open(package, "wb") as f:
        f.write(body + hashlib.sha1(body).digest())
    copy = os.path.join(folder, "attached.exe")
    subprocess.run([attacher, "-o", copy, path, "PATCHDATA:101=" + package], check=True,
                   stdout=subprocess.DEVNULL)
    return copy, package


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("executable")
    parser.add_argument("message_text")
    parser.add_argument("--attach", metavar="ATTACHER")
    parser.add_argument("--require", action="store_true",
                        help="a missing executable is a failure instead of a skip")
    args = parser.parse_args()
    path, message_text, attacher = args.executable, args.message_text, args.attach
    try:
        open(path, "rb").close()
    except FileNotFoundError:
        if args.require:
            print("FAIL: %s is not built (cmake --build --preset win32)" % path)
            return 1
        print("skipped: %s is not built (cmake --build --preset win32)" % path)
        return SKIPPED
    if attacher:
        with tempfile.TemporaryDirectory() as folder:
            copy, package = attached_copy(path, attacher, folder)
            problems = check(copy, message_text, package)
            path = copy + " (attached)"
    else:
        problems = check(path, message_text)
    for problem in problems:
        print("FAIL:", problem)
    if not problems:
        print("ok:", path)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
