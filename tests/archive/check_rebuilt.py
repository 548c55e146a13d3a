#!/usr/bin/env python3
"""Checks rebuilt archives with Python's zipfile (and `unzip -t` where it is installed),
against what the rebuild must make of the old archive and the payload's record.

Each case folder holds old.zip, rebuilt.zip and manifest.txt, whose lines are
    member <name hex> <content hex>     a payload member, in payload order
    deleted <name hex>                  a deleted-member name

Survivors must be their old members copied raw: encrypted ones keep the flag bits and data
descriptor that their password check needs, and read with their password as before. A member
that the old archive could not give back whole may stay as it was, never worse.

Usage: check_rebuilt.py [--ansi-code-page CP] CASE_FOLDER...
       check_rebuilt.py [--ansi-code-page CP] --all ROOT   every case folder under ROOT,
                                                          removed once checked
"""
import os
import shutil
import struct
import subprocess
import sys
import zipfile
import zlib


def raw_name(info):
    """The stored name's bytes up to a 0x00 byte, where a C string (and the rebuild) ends it."""
    name = info.orig_filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437")
    return name.split(b"\0", 1)[0]


# Passwords tried on encrypted members: the project's fixtures' and common ones of test suites.
PASSWORDS = [b"quillmoor", b"password", b"secret", b"test", b"foo", b"1234", b"abc"]

ENCRYPTED, DATA_DESCRIPTOR, UTF8_NAME = 0x1, 0x8, 0x800


def copied_flags(flag):
    """The flag bits that a raw copy keeps, besides the level bits 1 and 2."""
    kept = flag & (ENCRYPTED | UTF8_NAME)
    if flag & ENCRYPTED:
        kept |= flag & DATA_DESCRIPTOR
    return kept


def read_member(archive, info):
    """The member's content, trying the known passwords on an encrypted one; None when no
    reader call gives it back whole."""
    for password in PASSWORDS if info.flag_bits & ENCRYPTED else [None]:
        try:
            return archive.read(info, pwd=password)
        except Exception:  # a wrong password, a bad CRC, damaged data: not readable
            continue
    return None


def lower_ascii(name):
    return bytes(c + 32 if 65 <= c <= 90 else c for c in name)


# The code page whose letters the installer lowers in names not flagged as UTF-8: none on
# Linux (ASCII only), the system's ANSI code page on Windows (--ansi-code-page).
ANSI_CODE_PAGE = None


def lower_ansi(name):
    if ANSI_CODE_PAGE is None:
        return lower_ascii(name)
    out = bytearray()
    for b in name:
        try:
            lowered = bytes([b]).decode(ANSI_CODE_PAGE).lower().encode(ANSI_CODE_PAGE)
        except UnicodeError:
            lowered = bytes([b])
        out += lowered if len(lowered) == 1 else bytes([b])
    return bytes(out)


def lower_name(info):
    """The survivor's name as the installer lowers it."""
    name = raw_name(info)
    return lower_ascii(name) if info.flag_bits & UTF8_NAME else lower_ansi(name)


def dos_date_time(info):
    y, mo, d, h, mi, s = info.date_time
    return ((y - 1980) << 25) | (mo << 21) | (d << 16) | (h << 11) | (mi << 5) | (s // 2)


def stored_bytes(path, info):
    with open(path, "rb") as f:
        f.seek(info.header_offset)
        header = f.read(30)
        if header[:4] != b"PK\x03\x04":
            raise AssertionError(f"{info.orig_filename}: no local header")
        name_len, extra_len = struct.unpack_from("<HH", header, 26)
        f.seek(info.header_offset + 30 + name_len + extra_len)
        return f.read(info.compress_size)


def read_manifest(path):
    members, deleted = [], []
    with open(path) as f:
        for line in f:
            fields = line.split()
            if not fields:
                continue
            if fields[0] == "member":
                content = bytes.fromhex(fields[2]) if len(fields) > 2 else b""
                members.append((bytes.fromhex(fields[1]), content))
            elif fields[0] == "deleted":
                deleted.append(bytes.fromhex(fields[1]))
            else:
                raise AssertionError(f"bad manifest line: {line!r}")
    return members, deleted


def expected_members(old_path, members, deleted):
    skip = {name for name, _ in members} | set(deleted)
    expected = []
    for name, content in members:
        # Any level-9 raw deflate will do: its bytes depend on the compressor.
        expected.append({"name": name, "method": 8, "level_bits": 2, "dos": 0,
                         "content": content})
    with zipfile.ZipFile(old_path) as old:
        for info in old.infolist():
            name = lower_name(info)
            if name in skip:
                continue
            expected.append({"name": name, "method": info.compress_type,
                             "level_bits": info.flag_bits & 6, "dos": dos_date_time(info),
                             "crc": info.CRC, "size": info.file_size,
                             "flags": copied_flags(info.flag_bits),
                             "raw": stored_bytes(old_path, info),
                             "readable": read_member(old, info)})
    return expected


def check_case(folder):
    rebuilt_path = os.path.join(folder, "rebuilt.zip")
    members, deleted = read_manifest(os.path.join(folder, "manifest.txt"))
    expected = expected_members(os.path.join(folder, "old.zip"), members, deleted)
    problems = []
    with zipfile.ZipFile(rebuilt_path) as rebuilt:
        infos = rebuilt.infolist()
        if rebuilt.comment:
            problems.append("the archive has a comment")
        got_names = [raw_name(i) for i in infos]
        want_names = [e["name"] for e in expected]
        if got_names != want_names:
            problems.append(f"members {got_names[:20]} ... expected {want_names[:20]} ...")
        for info, want in zip(infos, expected):
            label = want["name"][:60]
            got = {"method": info.compress_type, "level_bits": info.flag_bits & 6,
                   "dos": dos_date_time(info), "raw": stored_bytes(rebuilt_path, info)}
            for key in got:
                if key in want and got[key] != want[key]:
                    problems.append(f"{label}: {key} differs")
            if info.flag_bits & ~6 != want.get("flags", 0):
                problems.append(f"{label}: flag bits {info.flag_bits:#x}")
            if info.flag_bits & DATA_DESCRIPTOR and not has_descriptor(rebuilt_path, info):
                problems.append(f"{label}: no data descriptor after its data")
            if info.extra or info.comment:
                problems.append(f"{label}: extra field or comment kept")
            if info.external_attr:
                problems.append(f"{label}: external attributes {info.external_attr:#x}")
            if "content" in want:
                # zlib marks text that it deflates; minizip copies that into the internal
                # attributes of the members it deflates itself.
                if info.internal_attr & ~1:
                    problems.append(f"{label}: internal attributes {info.internal_attr:#x}")
                if rebuilt.read(info) != want["content"]:
                    problems.append(f"{label}: content differs")
                elif zlib.decompress(got["raw"], -15) != want["content"]:
                    problems.append(f"{label}: not one raw deflate stream of the content")
            else:
                if info.internal_attr:
                    problems.append(f"{label}: internal attributes {info.internal_attr:#x}")
                if (info.CRC, info.file_size) != (want["crc"], want["size"]):
                    problems.append(f"{label}: CRC or size differs")
                if want["readable"] is not None and read_member(rebuilt, info) != want["readable"]:
                    problems.append(f"{label}: read whole before, not now")
    # unzip calls an archive without members a failure; one that failed before may fail again.
    if shutil.which("unzip") and expected and not unzip_passes(rebuilt_path) \
            and unzip_passes(os.path.join(folder, "old.zip")):
        problems.append("unzip -t fails on the rebuilt archive, not on the old one")
    return problems


def unzip_passes(path):
    # -P: unzip asks for nothing; members encrypted with another password fail both archives.
    test = subprocess.run(["unzip", "-P", PASSWORDS[0].decode(), "-tqq", path],
                          capture_output=True, stdin=subprocess.DEVNULL)
    return test.returncode == 0


def has_descriptor(path, info):
    """True when a data descriptor with the member's CRC-32 and sizes follows its data."""
    with open(path, "rb") as f:
        f.seek(info.header_offset + 26)
        name_len, extra_len = struct.unpack("<HH", f.read(4))
        f.seek(info.header_offset + 30 + name_len + extra_len + info.compress_size)
        return f.read(16) == struct.pack("<4sIII", b"PK\x07\x08", info.CRC,
                                         info.compress_size, info.file_size)


def main(args):
    global ANSI_CODE_PAGE
    if args[:1] == ["--ansi-code-page"]:
        ANSI_CODE_PAGE, args = args[1], args[2:]
    remove = False
    if args and args[0] == "--all":
        root = args[1]
        folders = sorted(os.path.join(root, d) for d in os.listdir(root)) \
            if os.path.isdir(root) else []
        if not folders:
            print(f"no rebuilt archives under {root}: run the unit tests first")
            return 1
        remove = True
    else:
        folders = args
    failed = 0
    for folder in folders:
        problems = check_case(folder)
        for problem in problems:
            print(f"{os.path.basename(folder)}: {problem}")
        failed += bool(problems)
        if remove and not problems:
            shutil.rmtree(folder)
    print(f"{len(folders) - failed} of {len(folders)} rebuilt archives pass")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
