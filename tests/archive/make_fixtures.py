#!/usr/bin/env python3
"""Writes the old archives that the archive-update tests rebuild, made by independent tools
(Info-ZIP zip and Python's zipfile), some of them damaged on purpose by patching bytes.

Usage: make_fixtures.py OUTPUT_FOLDER
"""
import io
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

CENTRAL = b"PK\x01\x02"
LOCAL = b"PK\x03\x04"
END = b"PK\x05\x06"


def write_tree(root, files):
    for name, content in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(content)


def info_zip(out, files, *steps):
    """Runs Info-ZIP `zip` in a folder holding `files`; each step is (options, names)."""
    with tempfile.TemporaryDirectory() as root:
        write_tree(root, files)
        target = os.path.abspath(out)
        for options, names in steps:
            subprocess.run(["zip", "-q", *options, target, *names], cwd=root, check=True)


def info_zip_streamed(out, files):
    """Info-ZIP writing to a pipe: every member has a data descriptor."""
    with tempfile.TemporaryDirectory() as root:
        write_tree(root, files)
        with open(out, "wb") as target:
            zipper = subprocess.Popen(["zip", "-q", "-", *sorted(files)], cwd=root,
                                      stdout=subprocess.PIPE)
            shutil.copyfileobj(zipper.stdout, target)
            if zipper.wait() != 0:
                raise RuntimeError("zip failed")


class Unseekable(io.RawIOBase):
    """A sink that cannot seek, so zipfile writes data descriptors."""

    def __init__(self, sink):
        self.sink = sink

    def writable(self):
        return True

    def write(self, data):
        return self.sink.write(data)


def text(n, seed):
    rng = random.Random(seed)
    words = [b"zorva", b"map", b"sound", b"level", b"texture", b"quest", b"\n"]
    return b" ".join(rng.choice(words) for _ in range(n))


def noise(n, seed):
    return random.Random(seed).randbytes(n)


def patch_flags(path, wanted):
    """Sets bits 1 and 2 of the general-purpose flag of the named members, in the local
    and the central headers (informational for deflate, so the archive stays valid)."""
    data = bytearray(open(path, "rb").read())
    with zipfile.ZipFile(path) as archive:
        infos = archive.infolist()
    central = data.index(CENTRAL)
    for info in infos:
        entry = data.index(CENTRAL, central)
        name_len = struct.unpack_from("<H", data, entry + 28)[0]
        extra_len, comment_len = struct.unpack_from("<HH", data, entry + 30)
        if info.orig_filename in wanted:
            bits = wanted[info.orig_filename]
            for offset in (entry + 8, info.header_offset + 6):
                flag = struct.unpack_from("<H", data, offset)[0]
                struct.pack_into("<H", data, offset, (flag & ~6) | bits)
        central = entry + 46 + name_len + extra_len + comment_len
    open(path, "wb").write(bytes(data))


def python_zip(path, members, **options):
    """members: (name, content, method) or a ZipInfo with content."""
    with zipfile.ZipFile(path, "w", **options) as archive:
        for member in members:
            if isinstance(member[0], zipfile.ZipInfo):
                archive.writestr(member[0], member[1])
            else:
                name, content, method = member
                archive.writestr(name, content, compress_type=method)


def info(name, method, date_time=(2019, 6, 30, 23, 59, 58), comment=b"", extra=b""):
    item = zipfile.ZipInfo(name, date_time)
    item.compress_type = method
    item.comment = comment
    item.extra = extra
    item.external_attr = 0o100644 << 16
    return item


def zip64_big(path):
    """A first small member, then one whose declared uncompressed size needs Zip64."""
    first = zipfile.ZipInfo("First.txt", (2020, 1, 2, 3, 4, 6))
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr(first, b"small member before the big one\n",
                         compress_type=zipfile.ZIP_DEFLATED)
    data = bytearray(open(path, "rb").read())
    central_at = data.index(CENTRAL)
    old_central = bytes(data[central_at:data.index(END)])
    body = bytes(data[:central_at])

    name = b"big.bin"
    raw = zlib.compressobj(9, zlib.DEFLATED, -15).compress(b"\0" * 1000)
    raw += b"\x03\x00"  # an empty final block: the stream just ends here
    declared = (1 << 32) + 1000
    crc = 0x12345678
    extra = struct.pack("<HHQQ", 1, 16, declared, len(raw))
    offset = len(body)
    local = struct.pack("<4sHHHHHIIIHH", LOCAL, 45, 0, 8, 0, 0x5021, crc, 0xFFFFFFFF,
                        0xFFFFFFFF, len(name), len(extra)) + name + extra
    central = struct.pack("<4sHHHHHHIIIHHHHHII", CENTRAL, 45, 45, 0, 8, 0, 0x5021, crc,
                          0xFFFFFFFF, 0xFFFFFFFF, len(name), len(extra), 0, 0, 0, 0,
                          offset) + name + extra
    body += local + raw
    directory = old_central + central
    end = struct.pack("<4sHHHHIIH", END, 0, 0, 2, 2, len(directory), len(body), 0)
    open(path, "wb").write(body + directory + end)


PASSWORD = b"quillmoor"  # the password of the encrypted fixtures, known to the checker too


def _crc_table():
    table = []
    for i in range(256):
        c = i
        for _ in range(8):
            c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
        table.append(c)
    return table


class ZipCrypto:
    """Traditional PKWARE encryption, as readers undo it."""
    TABLE = _crc_table()

    def __init__(self, password):
        self.keys = [0x12345678, 0x23456789, 0x34567890]
        for c in password:
            self._update(c)

    def _crc(self, crc, b):
        return self.TABLE[(crc ^ b) & 0xFF] ^ (crc >> 8)

    def _update(self, b):
        k0, k1, k2 = self.keys
        k0 = self._crc(k0, b)
        k1 = ((k1 + (k0 & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        k2 = self._crc(k2, k1 >> 24)
        self.keys = [k0, k1, k2]

    def encrypt(self, data):
        out = bytearray()
        for b in data:
            t = (self.keys[2] | 2) & 0xFFFF
            out.append(b ^ (((t * (t ^ 1)) >> 8) & 0xFF))
            self._update(b)
        return bytes(out)


def crafted_zip(path, entries):
    """Writes an archive byte by byte. Each entry: name, method, flags, DOS time and date,
    CRC-32, uncompressed size, the stored bytes, and optionally the sizes both headers declare
    with the extra field that follows the name, and a data descriptor after the bytes."""
    body, directory = b"", b""
    for e in entries:
        name = e["name"] if isinstance(e["name"], bytes) else e["name"].encode()
        declared = e.get("declared", (len(e["raw"]), e["size"]))
        extra = e.get("extra", b"")
        local = struct.pack("<4sHHHHHIIIHH", LOCAL, 45, e["flags"], e["method"], e["time"],
                            e["date"], e["crc"], *declared, len(name), len(extra))
        central = struct.pack("<4sHHHHHHIIIHHHHHII", CENTRAL, 45, 45, e["flags"], e["method"],
                              e["time"], e["date"], e["crc"], *declared, len(name),
                              len(extra), 0, 0, 0, 0, len(body))
        body += local + name + extra + e["raw"]
        if e.get("descriptor"):
            body += struct.pack("<4sIII", b"PK\x07\x08", e["crc"], len(e["raw"]), e["size"])
        directory += central + name + extra
    end = struct.pack("<4sHHHHIIH", END, 0, 0, len(entries), len(entries), len(directory),
                      len(body), 0)
    open(path, "wb").write(body + directory + end)


def encrypted_entry(name, content, with_descriptor, seed):
    """A deflated member encrypted with PASSWORD. Its header's check byte is the CRC's high
    byte, or the time's high byte when a data descriptor follows the member."""
    crc = zlib.crc32(content)
    time, date = 0x7D1C, 0x4F21
    check = (time >> 8) if with_descriptor else (crc >> 24)
    header = random.Random(seed).randbytes(11) + bytes([check])
    deflater = zlib.compressobj(9, zlib.DEFLATED, -15)
    compressed = deflater.compress(content) + deflater.flush()
    raw = ZipCrypto(PASSWORD).encrypt(header + compressed)
    return {"name": name, "method": 8, "flags": 1 | 2 | (8 if with_descriptor else 0),
            "time": time, "date": date, "crc": crc, "size": len(content), "raw": raw,
            "descriptor": with_descriptor}


def plain_entry(name, content):
    return {"name": name, "method": 0, "flags": 0, "time": 0x6000, "date": 0x5021,
            "crc": zlib.crc32(content), "size": len(content), "raw": content}


def damage(path, source, how):
    data = bytearray(open(source, "rb").read())
    how(data)
    open(path, "wb").write(bytes(data))


def nth(data, signature, n):
    at = -1
    for _ in range(n + 1):
        at = data.index(signature, at + 1)
    return at


def main(out):
    os.makedirs(out, exist_ok=True)
    p = lambda name: os.path.join(out, name)
    D, S = zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED

    # Info-ZIP at three levels, with its extra fields, Unix attributes and an archive comment.
    tree = {
        "Readme.TXT": text(400, 1),
        "Data/Stored.PNG": noise(3000, 2),
        "data/map.dat": text(2000, 3) * 3,
        "data/empty.txt": b"",
        "Fast.dat": text(900, 4),
        "Max.dat": text(900, 5),
    }
    for name in ("infozip.zip", "infozip_streamed.zip"):
        if os.path.exists(p(name)):
            os.remove(p(name))
    info_zip(p("infozip.zip"), tree,
             (["-n", ".PNG"], ["Readme.TXT", "Data/Stored.PNG", "data/map.dat",
                               "data/empty.txt"]),
             (["-1"], ["Fast.dat"]),
             (["-9"], ["Max.dat"]))
    subprocess.run(["zip", "-q", "-z", p("infozip.zip")], input=b"archive comment\n",
                   check=True)
    info_zip_streamed(p("infozip_streamed.zip"), {"Notes.txt": text(300, 6),
                                                  "bin/Tool.exe": noise(700, 7)})

    # Python's zipfile: capitals, comments, extra fields, duplicates, chosen flag bits.
    python_zip(p("python.zip"), [
        (info("Sounds/Hit.WAV", D, comment=b"a member comment"), text(500, 8)),
        (info("keep.txt", S, (1999, 12, 31, 12, 0, 0)), b"stored, kept\n"),
        (info("Dup.txt", D), b"first duplicate\n"),
        (info("levels/bits0.txt", D, extra=struct.pack("<HH4s", 0xCAFE, 4, b"xtra")),
         text(100, 9)),
        (info("levels/bits2.txt", D), text(100, 10)),
        (info("levels/bits4.txt", D), text(100, 11)),
        (info("levels/bits6.txt", D), text(100, 12)),
        (info("dup.txt", S), b"second duplicate\n"),
        (info("Empty.dir/", S), b""),
        (info("zero.bin", D), b""),
        # As an earlier rebuild writes payload members: DOS date and time 0.
        (info("Patched.txt", D, (1980, 0, 0, 0, 0, 0)), b"from an earlier update\n"),
    ])
    patch_flags(p("python.zip"), {"levels/bits2.txt": 2, "levels/bits4.txt": 4,
                                  "levels/bits6.txt": 6})
    with zipfile.ZipFile(p("python.zip"), "a") as archive:
        archive.comment = b"global comment"

    with open(p("python_descriptors.zip"), "wb") as sink:
        with zipfile.ZipFile(Unseekable(sink), "w") as archive:
            for name, content, method in [("Stream/A.txt", text(200, 13), D),
                                          ("stream/b.bin", noise(300, 14), S),
                                          ("stream/c.txt", b"", D)]:
                with archive.open(info(name, method), "w") as member:
                    member.write(content)

    python_zip(p("empty.zip"), [])
    python_zip(p("zip64_small.zip"), [])
    with zipfile.ZipFile(p("zip64_small.zip"), "w") as archive:
        for name, content in [("Small64.txt", text(50, 15)), ("other64.bin", noise(40, 16))]:
            with archive.open(info(name, D), "w", force_zip64=True) as member:
                member.write(content)
    zip64_big(p("zip64_big.zip"))
    # Sizes of 0xFFFFFFFF in both headers, the real ones in a Zip64 extra field, as Go's and
    # Java's writers may leave them.
    marked = [plain_entry("Marked.txt", text(40, 30)), plain_entry("plain.txt", b"plain\n")]
    for e in marked[:1]:
        e["declared"] = (0xFFFFFFFF, 0xFFFFFFFF)
        e["extra"] = struct.pack("<HHQQ", 1, 16, e["size"], len(e["raw"]))
    crafted_zip(p("zip64_markers.zip"), marked)

    # Traditional encryption: Info-ZIP's (a data descriptor, the time's check byte) beside a
    # plain member, and crafted ones of both kinds; strong encryption's flag on a plain member.
    if os.path.exists(p("encrypted_infozip.zip")):
        os.remove(p("encrypted_infozip.zip"))
    info_zip(p("encrypted_infozip.zip"), {"Plain.txt": text(100, 31), "Secret.txt": text(300, 32),
                                          "Keys.bin": noise(200, 33)},
             ([], ["Plain.txt"]), (["-P", PASSWORD.decode()], ["Secret.txt", "Keys.bin"]))
    crafted_zip(p("encrypted_crafted.zip"),
                [encrypted_entry("Crc.check", text(200, 34), False, 35),
                 plain_entry("between.txt", b"between\n"),
                 encrypted_entry("Time.check", text(200, 36), True, 37)])
    python_zip(p("strong_encrypted.zip"), [("before.txt", b"before\n", D),
                                           ("Strong.bin", noise(100, 38), S)])
    patch_flags(p("strong_encrypted.zip"), {"Strong.bin": 0x41})

    # Names beyond ASCII: UTF-8 with its flag, and code-page bytes without it.
    utf8 = plain_entry("Ärger/Über.TXT", b"umlauts\n")
    utf8["flags"] = 0x800
    crafted_zip(p("names_beyond_ascii.zip"), [utf8, plain_entry(b"CAF\xc9.TXT", b"cafe\n")])

    # More members than the end record's 16-bit count holds: a Zip64 end record.
    with zipfile.ZipFile(p("members_65536.zip"), "w") as archive:
        for i in range(65536):
            archive.writestr(info(f"m/{i:05d}", S), b"%d" % i)

    python_zip(p("bzip2.zip"), [("before.txt", b"before\n", D),
                                ("Packed.bz2member", text(300, 17), zipfile.ZIP_BZIP2)])
    python_zip(p("lzma.zip"), [("before.txt", b"before\n", D),
                               ("packed.lzmamember", text(300, 18), zipfile.ZIP_LZMA)])

    long_names = [("L" * 255, D), ("M" * 256, D), ("N" * 257, S),
                  ("Deep/" + "x" * 200 + "/" + "Y" * 95, D)]
    python_zip(p("long_names.zip"),
               [(name, (name[:8] * 4).encode(), method) for name, method in long_names])

    # A few thousand members, stored and deflated, some with capitals.
    with zipfile.ZipFile(p("many.zip"), "w") as archive:
        for i in range(3000):
            name = f"Folder{i % 7}/Item{i:04d}.dat" if i % 3 == 0 else f"folder{i % 7}/item{i:04d}.dat"
            archive.writestr(info(name, S if i % 5 == 0 else D), text(20 + i % 50, i))

    # Stored names holding a 0x00 byte: the name ends there, as a C string does.
    nul = p("nul_in_names.zip")
    python_zip(nul, [("Readme.txtXold", b"old readme\n", D), ("keep.txtXnote", b"kept\n", S)])
    with open(nul, "rb") as f:
        data = f.read()
    for name in (b"Readme.txtXold", b"keep.txtXnote"):
        data = data.replace(name, name.replace(b"X", b"\0"))
    with open(nul, "wb") as f:
        f.write(data)

    three = p("three.zip")
    python_zip(three, [("one.txt", text(50, 20), D), ("two.txt", text(50, 21), D),
                       ("three.txt", text(50, 22), S)])

    def second_central(data):
        data[nth(data, CENTRAL, 1)] = ord("X")

    def missing_end(data):
        del data[data.index(END):]

    def more_declared(data):
        at = data.index(END)
        struct.pack_into("<HH", data, at + 8, 4, 4)

    def fewer_declared(data):
        # Both counts of the end record say 2 of the 3 members: the walk would stop early.
        at = data.index(END)
        struct.pack_into("<HH", data, at + 8, 2, 2)

    def huge_member(data):
        # The first member claims almost 4 GiB of compressed bytes in a file of a few hundred.
        struct.pack_into("<I", data, data.index(CENTRAL) + 20, 0xFFFFFFF0)

    def second_local(data):
        data[nth(data, LOCAL, 1)] = ord("X")

    def last_too_long(data):
        # Both headers of the last member claim more bytes than the file holds.
        with zipfile.ZipFile(three) as archive:
            last = archive.infolist()[-1]
        central = nth(data, CENTRAL, 2)
        struct.pack_into("<II", data, central + 20, 100000, 100000)
        struct.pack_into("<II", data, last.header_offset + 18, 100000, 100000)

    damage(p("damaged_second_entry.zip"), three, second_central)
    damage(p("damaged_no_end.zip"), three, missing_end)
    damage(p("damaged_count.zip"), three, more_declared)
    damage(p("damaged_fewer_declared.zip"), three, fewer_declared)
    damage(p("damaged_huge_member.zip"), three, huge_member)
    damage(p("damaged_second_local.zip"), three, second_local)
    damage(p("damaged_short_member.zip"), three, last_too_long)

    open(p("not_a_zip.zip"), "wb").write(b"this is not an archive\n" * 10)


if __name__ == "__main__":
    main(sys.argv[1])
