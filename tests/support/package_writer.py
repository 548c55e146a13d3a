"""Installer packages written by the tests with Python's standard library alone, an encoder
independent of the installer's tools: the payload laid out as the installer walks it, raw
LZMA1 (behind the x86 branch-call filter when asked), between the 14-byte package header and
the SHA-1 trailer.
"""
import hashlib
import lzma
import struct

LC, LP, PB = 3, 0, 2


def _name(name):
    data = name.encode("latin-1") if isinstance(name, str) else bytes(name)
    assert data and b"\0" not in data, name
    return data + b"\0"


def _block(content):
    data = content.encode("latin-1") if isinstance(content, str) else bytes(content)
    return struct.pack("<I", len(data)) + data


def serialize_payload(version, files=(), archives=(), deleted=()):
    """files: (name, content) pairs; archives: (name, [(member, content)], [deleted member]);
    deleted: names. Names are backslash-separated paths relative to the game folder."""
    out = bytearray(struct.pack("<I", version & 0xFFFFFFFF))
    for name, content in files:
        out += _name(name) + _block(content)
    out += b"\0"
    for name, members, deleted_members in archives:
        out += _name(name)
        for member, content in members:
            out += _name(member) + _block(content)
        out += b"\0"
        for member in deleted_members:
            out += _name(member)
        out += b"\0"
    out += b"\0"
    for name in deleted:
        out += _name(name)
    out += b"\0"
    return bytes(out)


def raw_stream(data, x86_filter=True, dict_size=1 << 20, preset=None):
    """Raw LZMA1 with lc 3, lp 0, pb 2, behind the x86 filter when asked. preset: the
    encoder's level (0 is the fastest), lzma's default when None."""
    filters = [{"id": lzma.FILTER_X86}] if x86_filter else []
    lzma1 = {"id": lzma.FILTER_LZMA1, "dict_size": dict_size, "lc": LC, "lp": LP, "pb": PB}
    if preset is not None:
        lzma1["preset"] = preset
    filters.append(lzma1)
    return lzma.compress(data, format=lzma.FORMAT_RAW, filters=filters)


def write_package(payload, x86_filter=True, dict_size=1 << 20, preset=None):
    """The package bytes: header, LZMA stream, SHA-1 of both."""
    stream = raw_stream(payload, x86_filter, dict_size, preset)
    properties = (PB * 5 + LP) * 9 + LC
    header = struct.pack("<BBIQ", 1 if x86_filter else 0, properties, dict_size, len(payload))
    body = header + stream
    return body + hashlib.sha1(body).digest()
