#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/, with Python's
standard library and the repository's package writer. The seeds are committed; run this again
after changing it (it writes its own seeds over and leaves the other files of each folder, the
inputs kept from findings).

Usage: fuzz/make_seeds.py
"""
import io
import os
import struct
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import package_writer  # noqa: E402

serialize_payload = package_writer.serialize_payload

DEMO_PAYLOAD = serialize_payload(
    15,
    files=[("data\\game.ini", "[game]\nversion=15\n"), ("readme.txt", ""),
           ("data\\maps\\harbour.map", bytes(range(256)))],
    archives=[("data\\textures.zip", [("stone.txt", "stone"), ("moss.txt", "")], ["old_tile.txt"]),
              ("data\\sounds.zip", [], [])],
    deleted=["bin\\old_helper.dll", "\xe9t\xe9.txt"])


def payload_walk():
    # Byte 0 picks the piece size the payload arrives in.
    return {
        "smallest": b"\x00" + serialize_payload(1),
        "demo": b"\x06" + DEMO_PAYLOAD,
        "spare_byte": b"\x02" + serialize_payload(7) + b"\x00",
        "size_past_end": b"\x03" + serialize_payload(3, files=[("a", "xyz")])[:-4],
        "name_unterminated": b"\x01" + struct.pack("<I", 5) + b"data\\game",
        # The top bit of byte 0: laid out with differences.
        "differences": b"\x85" + serialize_payload(
            16, source_version=15, files=[("readme.txt", "new")],
            file_differences=[("zorva.exe", "MZ old code", "MZ new code"), ("empty.txt", "x", "")],
            archives=[("data\\textures.zip", [("new.txt", "n")], ["gone.txt"],
                       [("stone.txt", "stone", "granite")])]),
    }


def message_table():
    with open(os.path.join(ROOT, "resources", "messages.txt"), "rb") as f:
        installer = f.read()

    def text(lines, end=""):
        return b"\xff\xfe" + ("\r\n".join(lines) + end).encode("utf-16-le")

    return {
        "installer": installer,
        "mark_only": b"\xff\xfe",
        "fourteen_lines": text([f"line {k}" for k in range(14)]),
        "five_lines_crlf": text([f"line {k}" for k in range(5)], "\r\n"),
        "odd_size": text(["one", "two"]) + b"\x41",
        "cr_only": b"\xff\xfe" + "a\rb\rc".encode("utf-16-le"),
        "cr_last": text(["a", "b"], "\r"),
        "nul_inside": text(["a\0b", "c"]),
    }


def package():
    demo = package_writer.write_package(DEMO_PAYLOAD)
    plain = package_writer.write_package(serialize_payload(2), x86_filter=False, dict_size=4096)
    return {
        "demo": demo,
        # Without a trailer: the harness seals it, so the stream itself is decoded.
        "demo_unsealed": demo[:-20],
        "plain_lzma": plain,
        "short_21": b"\x00" * 21,
        "properties_225": b"\x00\xe1" + demo[2:-20],
        "size_over_32_bits": demo[:10] + b"\x01" + demo[11:-20],
        "cut_short": demo[:-40],
        "trailing_bytes": demo[:-20] + b"\x00" * 8,
        "dictionary_0": plain[:2] + b"\x00" * 4 + plain[6:-20],
    }


def version_stamp():
    return {name: text.encode("latin-1") for name, text in {
        "reinstall": "15\r\nonline",
        "newer_with_words": "16 online and more",
        "negative": "-3\nonline",
        "letters_first": "abc online",
        "out_of_range": "2147483648 online",
        "smallest": "-2147483648\tonline",
        "sign_only": "+ 7",
        "glued": "15online",
    }.items()}


def wine_registry():
    head = ("WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n"
            "\n#arch=win64\n\n")
    body = ("[Software\\\\Brelvane\\\\Quillmoor] 1700000000\n"
            "#time=1d9f0e2c3b4a5d6\n"
            "\"InstallPath\"=\"C:\\\\Games\\\\Q \\\"1\\\"\\\\zorva.exe\"\n"
            "\"Unicode\"=\"\\xe9t\\xe9 \\xd83c\\xdf0e\"\n"
            "\"Binary\"=hex:41,42,\\\n  43\n"
            "\n"
            "[Software\\\\Brelvane\\\\Quillmoor\\\\Common] 1700000000\n"
            "\"aPaths\"=\"C:\\\\Games\\\\Q?D:\\\\Other\"\n")
    return {
        "wine_user_reg": (head + body).encode("latin-1"),
        "escapes": (head + "[software\\\\brelvane\\\\quillmoor]\r\n"
                    "\"installpath\"=\"\\x41\\101\\t\\0after\\\\x\"\r\n").encode("latin-1"),
        "other_type": (head + "[Software\\\\Brelvane\\\\Quillmoor]\n"
                       "\"InstallPath\"=str(2):\"%USERPROFILE%\"\n").encode("latin-1"),
        "long_value": (head + "[Software\\\\Brelvane\\\\Quillmoor]\n\"InstallPath\"=\""
                       + "a" * 1022 + "\"\n").encode("latin-1"),
    }


def manifest():
    # Sources are the harness's files in its RAM folder: a.txt, empty, new/stone.dds.
    return {
        "demo": b"# a patch\nversion 15\nfile data\\game.ini = a.txt\nfile readme.txt = empty\n"
                b"archive data\\textures.zip\nmember stone.dds = new/stone.dds\n"
                b"delete-member old_stone.dds\narchive data\\sounds.zip\ndelete bin\\old.dll\n",
        "crlf": b"version -2147483648\r\nfile a = a.txt\r\n",
        "unsigned_version": b"version 4294967295\n",
        "member_first": b"version 1\nmember x = a.txt\n",
    }


def set_option_bits(data, name, bits):
    """Sets compression-option bits of `name` in its central and local headers, which Python's
    zipfile never writes."""
    data = bytearray(data)
    end = data.rindex(b"PK\x05\x06")
    directory = struct.unpack_from("<I", data, end + 16)[0]
    pos = directory
    while data[pos:pos + 4] == b"PK\x01\x02":
        name_len, extra_len, comment_len = struct.unpack_from("<HHH", data, pos + 28)
        local = struct.unpack_from("<I", data, pos + 42)[0]
        if data[pos + 46:pos + 46 + name_len] == name.encode():
            for flags_at in (pos + 8, local + 6):
                struct.pack_into("<H", data, flags_at, struct.unpack_from("<H", data, flags_at)[0] | bits)
        pos += 46 + name_len + extra_len + comment_len
    return bytes(data)


def zip_bytes(members, comment=b"", seekable=True, zip64=False):
    """members: (name, content, compress_type, extra, comment) tuples."""
    out = io.BytesIO()
    target = out if seekable else _Unseekable(out)
    with zipfile.ZipFile(target, "w") as archive:
        archive.comment = comment
        for name, content, method, extra, member_comment in members:
            info = zipfile.ZipInfo(name, date_time=(2020, 5, 17, 12, 30, 4))
            info.compress_type = method
            info.extra = extra
            info.comment = member_comment
            info.external_attr = 0o644 << 16
            with archive.open(info, "w", force_zip64=zip64) as member:
                member.write(content)
    return out.getvalue()


class _Unseekable(io.RawIOBase):
    """A stream zipfile cannot seek in, so that it writes data descriptors."""

    def __init__(self, out):
        self.out = out

    def writable(self):
        return True

    def write(self, data):
        return self.out.write(data)

    def flush(self):
        pass


def archive_rebuild():
    # The harness rebuilds with members readme.txt and Notes.TXT, deleting gone.txt and
    # data/old.dds.
    stored, deflated = zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED
    ut_extra = b"UT\x05\x00\x03\x00\x00\x00\x00"
    typical = zip_bytes([
        ("README.TXT", b"old readme\n", deflated, b"", b""),
        ("notes.txt", b"notes " * 8, deflated, ut_extra, b"a comment"),
        ("gone.txt", b"to be deleted", stored, b"", b""),
        ("Data/Old.DDS", b"\x00\x01\x02" * 20, deflated, b"", b""),
        ("keep.bin", bytes(range(64)), stored, b"", b""),
        ("Data/", b"", stored, b"", b""),
    ], comment=b"archive comment")
    typical = set_option_bits(typical, "README.TXT", 2)
    typical = set_option_bits(typical, "Data/Old.DDS", 4)
    typical = set_option_bits(typical, "notes.txt", 6)
    without_members = b"PK\x05\x06" + b"\x00" * 18
    return {
        "typical": typical,
        "without_members": without_members,
        "only_replaced": zip_bytes([("readme.txt", b"old", stored, b"", b"")]),
        "data_descriptors": zip_bytes([("Keep.TXT", b"kept " * 10, deflated, b"", b""),
                                      ("gone.txt", b"x", stored, b"", b"")], seekable=False),
        "zip64": zip_bytes([("big.txt", b"zip64 records", deflated, b"", b"")], zip64=True),
        "bzip2_member": zip_bytes([("packed.txt", b"bzip2 " * 10, zipfile.ZIP_BZIP2, b"", b"")]),
        "prefixed": b"MZ junk before the archive" + zip_bytes([("a.txt", b"a", stored, b"", b"")]),
    }


def member_chunks():
    """A count byte (count - 1), that many chunk sizes (16-bit little-endian), the content."""
    text = b"the quick brown fox jumps over the lazy dog\r\n" * 60
    noise = bytes((i * 167 + 13) % 251 for i in range(3000))

    def seed(sizes, content):
        return bytes([len(sizes) - 1]) + b"".join(struct.pack("<H", s) for s in sizes) + content

    return {
        "empty_member": b"\x00",
        "whole": seed([len(text)], text),
        "text_in_pieces": seed([700, 900], text),
        "noise_then_text": seed([1, 2, 3, 5, 8, 13, 400], noise + text),
        "empty_chunks_between": seed([0, 0, 100], text[:500]),
    }


def difference_apply():
    # Two bytes of source length, the source, four bytes of result size, the difference.
    def seed(source, result_size, segments):
        body = b""
        for controls, adds, extras in segments:
            body += struct.pack("<I", len(controls))
            for add, extra, seek in controls:
                body += struct.pack("<IIi", add, extra, seek)
            body += adds + extras
        return struct.pack("<H", len(source)) + source + struct.pack("<I", result_size) + body

    source = bytes(range(64))
    return {
        "copy_whole": seed(source, 64, [([(64, 0, 0)], bytes(64), b"")]),
        "one_byte_changed": seed(source, 64, [([(64, 0, 0)], bytes(10) + b"\x01" + bytes(53), b"")]),
        "inserted": seed(source, 70, [([(10, 6, 0), (54, 0, 0)], bytes(64), b"insert")]),
        "moved_back": seed(source, 48, [([(16, 0, 16), (16, 0, -48), (16, 0, 0)], bytes(48), b"")]),
        "two_segments": seed(source, 80, [([(32, 8, 0)], bytes(32), b"segment1"),
                                          ([(32, 8, 0)], bytes(32), b"segment2")]),
        "empty_source": seed(b"", 5, [([(0, 5, 0)], b"", b"hello")]),
        "add_past_source": seed(source, 65, [([(65, 0, 0)], bytes(65), b"")]),
        "cut_short": seed(source, 64, [([(64, 0, 0)], bytes(30), b"")]),
    }


def main():
    for target, seeds in [("payload_walk", payload_walk()), ("message_table", message_table()),
                          ("package", package()), ("version_stamp", version_stamp()),
                          ("wine_registry", wine_registry()), ("manifest", manifest()),
                          ("archive_rebuild", archive_rebuild()),
                          ("member_chunks", member_chunks()),
                          ("difference_apply", difference_apply())]:
        folder = os.path.join(HERE, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        print(f"{target}: {len(seeds)} seeds")
    return 0


if __name__ == "__main__":
    sys.exit(main())
