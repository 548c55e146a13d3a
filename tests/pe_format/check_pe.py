#!/usr/bin/env python3
"""Checks the Windows product as built: a PE32 executable for i386 with the GUI subsystem and
a correct checksum, importing system DLLs only, carrying the package, the message text, the
progress dialog, the icon group and the manifest, under the types and ids of
resources/resource_ids.h.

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
import lzma
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "resources"))
import package_writer  # noqa: E402
from resource_ids import IDS, MESSAGES, PATCHDATA, PATCHDATA_ARGUMENT  # noqa: E402

SKIPPED = 77
RT_ICON, RT_DIALOG, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 5, 14, 16, 24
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


def package_version(package):
    """The version a package carries, the first field of its payload, decoded with Python's
    lzma from the header's filter flag and properties."""
    x86, properties, dict_size, _ = struct.unpack_from("<BBIQ", package)
    filters = [{"id": lzma.FILTER_X86}] if x86 else []
    filters.append({"id": lzma.FILTER_LZMA1, "dict_size": dict_size, "lc": properties % 9,
                    "lp": properties // 9 % 5, "pb": properties // 45})
    start = lzma.LZMADecompressor(lzma.FORMAT_RAW, filters=filters).decompress(
        package[14:-20], max_length=4)
    return struct.unpack("<i", start)[0]


def version_info(data):
    """A VS_VERSIONINFO as {"file": parts, "product": parts, "strings": {key: text}}."""
    def block(at):
        length, value_length, kind = struct.unpack_from("<HHH", data, at)
        end_key = at + 6
        while struct.unpack_from("<H", data, end_key)[0]:
            end_key += 2
        key = data[at + 6:end_key].decode("utf-16-le")
        value_at = (end_key + 2 + 3) & ~3
        value_size = value_length * 2 if kind == 1 else value_length
        return key, value_at, (value_at + value_size + 3) & ~3, at + length

    key, fixed_at, child, end = block(0)
    assert key == "VS_VERSION_INFO", key
    fixed = struct.unpack_from("<13I", data, fixed_at)
    assert fixed[0] == 0xFEEF04BD, "no VS_FIXEDFILEINFO"
    strings = {}
    while child < end:
        name, _, table, child_end = block(child)
        if name == "StringFileInfo":
            _, _, entry, table_end = block(table)
            while entry < table_end:
                entry_key, value_at, _, entry_end = block(entry)
                strings[entry_key] = data[value_at:entry_end].decode("utf-16-le").split("\0")[0]
                entry = (entry_end + 3) & ~3
        child = (child_end + 3) & ~3
    parts = lambda high, low: (high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF)  # noqa: E731
    return {"file": parts(*fixed[2:4]), "product": parts(*fixed[4:6]), "strings": strings}


def version_problems(info, version, copyright="Copyright (C) Brelvane", game_version=None):
    """What the version resource says wrong for an installer carrying a package of `version`:
    the product's and company's names, the copyright line, that version as text and as fixed
    parts, and as product version the game's version its author gave (else that one)."""
    unsigned = version & 0xFFFFFFFF
    parts = (unsigned, 0, 0, 0) if unsigned <= 0xFFFF else (unsigned >> 16, unsigned & 0xFFFF,
                                                            0, 0)
    expected = {"CompanyName": "Brelvane", "ProductName": "Quillmoor",
                "FileDescription": "Quillmoor patch installer",
                "LegalCopyright": copyright, "FileVersion": str(version),
                "ProductVersion": game_version or str(version)}
    problems = ["version resource: %s is %r, not %r" % (key, info["strings"].get(key), value)
                for key, value in expected.items() if info["strings"].get(key) != value]
    if (info["file"], info["product"]) != (parts, parts):
        problems.append("version resource: fixed versions %s and %s, not %s" %
                        (info["file"], info["product"], parts))
    return problems


# Windows Vista, 7, 8, 8.1, and 10 and 11, as the compatibility section names them.
SUPPORTED_OS = {"{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
                "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
                "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}


def manifest_problems(root):
    """What the manifest lacks besides the execution level: per-monitor DPI awareness (new
    and old element), the Common Controls 6 dependency, and every supported system."""
    problems = []
    settings = "{urn:schemas-microsoft-com:asm.v3}windowsSettings/"
    awareness = root.find(".//" + settings + "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness")
    if awareness is None or awareness.text.split(",")[0].strip() != "PerMonitorV2":
        problems.append("the manifest does not declare dpiAwareness PerMonitorV2 first")
    aware = root.find(".//" + settings + "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware")
    if aware is None or aware.text.strip().lower() != "true/pm":
        problems.append("the manifest does not declare dpiAware true/pm")
    identities = [(e.get("name"), e.get("version"), e.get("publicKeyToken"))
                  for e in root.iter("{urn:schemas-microsoft-com:asm.v1}assemblyIdentity")]
    if ("Microsoft.Windows.Common-Controls", "6.0.0.0", "6595b64144ccf1df") not in identities:
        problems.append("the manifest does not depend on the Common Controls 6: %s" % identities)
    systems = {e.get("Id") for e in root.iter("{urn:schemas-microsoft-com:compatibility.v1}supportedOS")}
    if systems != SUPPORTED_OS:
        problems.append("the manifest's supportedOS entries are %s" % sorted(systems))
    return problems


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
    # 4 GB of address space on 64-bit Windows: what the process takes beside its image, which
    # carries the package in the lower 2 GB, may lie above them.
    expect(image.characteristics & 0x20, "not large-address-aware")

    dlls = imported_dlls(image)
    foreign = [dll for dll in dlls if dll not in SYSTEM_DLLS]
    expect(not foreign, "imports DLLs that are not the system's: %s" % foreign)
    expect("psapi.dll" in dlls or "kernel32.dll" in dlls, "imports %s" % dlls)

    found = resources(image)
    package = found.get(PATCHDATA)
    expect(package is not None, "no %s %d" % PATCHDATA)
    if package is not None:
        expect(len(package) > 34 and hashlib.sha1(package[:-20]).digest() == package[-20:],
               "%s %d does not end in the SHA-1 of its other bytes" % PATCHDATA)
    if package_path is not None:
        with open(package_path, "rb") as f:
            expect(package == f.read(), "%s %d is not the attached package" % PATCHDATA)

    with open(message_text_path, "rb") as f:
        expect(found.get(MESSAGES) == f.read(), '"%s" %d is not the message text' % MESSAGES)

    info = found.get((RT_VERSION, 1))
    expect(info is not None, "no version resource (type 16, id 1)")
    if info is not None and package is not None:
        problems.extend(version_problems(version_info(info), package_version(package)))

    template = found.get((RT_DIALOG, IDS["IDD_PROGRESS"]))
    expect(template is not None, "no dialog %d" % IDS["IDD_PROGRESS"])
    if template is not None:
        expect(dialog(template) == {
            "exStyle": 0x00020000, "style": 0x800008CC, "rect": (0, 0, 155, 66), "menu": "",
            "class": "", "title": "", "font": (8, 400, 0, 1, "MS Shell Dlg"),
            "controls": [
                {"id": 2, "class": "button", "style": 0x50010000, "exStyle": 0,
                 "rect": (53, 45, 50, 14), "text": ""},
                {"id": IDS["IDC_STATUS"], "class": "edit", "style": 0x50010805, "exStyle": 0,
                 "rect": (7, 7, 141, 21), "text": ""},
                {"id": IDS["IDC_PROGRESS"], "class": "msctls_progress32", "style": 0x50000001,
                 "exStyle": 0, "rect": (7, 31, 141, 9), "text": ""},
            ]}, "dialog %d differs from its template: %s" % (IDS["IDD_PROGRESS"], dialog(template)))

    group = found.get((RT_GROUP_ICON, IDS["IDI_APP"]))
    expect(group is not None, "no icon group %d" % IDS["IDI_APP"])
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
               "icon group %d holds %s" % (IDS["IDI_APP"], sizes))

    manifest = found.get((RT_MANIFEST, 1))
    expect(manifest is not None, "no manifest (type 24, id 1)")
    if manifest is not None:
        level = ElementTree.fromstring(manifest).find(
            ".//{urn:schemas-microsoft-com:asm.v3}requestedExecutionLevel")
        expect(level is not None and level.get("level") == "requireAdministrator"
               and level.get("uiAccess") == "false",
               "the manifest does not request requireAdministrator without uiAccess")
        problems.extend(manifest_problems(ElementTree.fromstring(manifest)))
    return problems


def attached_copy(path, attacher, folder):
    """A copy of the executable with a new package, larger than any built in and of a version
    above 65535, attached by `attacher`; returns the copy's and the package's paths."""
    content = random.Random(7).randbytes(3 << 20)
    package = os.path.join(folder, "attached.pkg")
    with open(package, "wb") as f:
        f.write(package_writer.write_package(package_writer.serialize_payload(
            70001, [("data\\big.dat", content)]), preset=0))
    copy = os.path.join(folder, "attached.exe")
    subprocess.run([attacher, "-o", copy, path, PATCHDATA_ARGUMENT + "=" + package], check=True,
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
