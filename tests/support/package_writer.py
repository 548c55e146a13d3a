"""Installer packages written by the tests with Python's standard library alone, an encoder
independent of the installer's tools: the payload laid out as the installer walks it, raw
LZMA1 (behind the x86 branch-call filter when asked), between the 14-byte package header and
the SHA-1 trailer. Payloads with differences carry simple ones made here (each result byte
the source byte at its place plus an add byte, the rest as extra bytes): valid, not small.
"""
import hashlib
import lzma
import struct

LC, LP, PB = 3, 0, 2
HEADER_X86_FILTER, HEADER_DIFFERENCES = 1, 2
SEGMENT_OUTPUT = 1 << 20


def _bytes(content):
    return content.encode("latin-1") if isinstance(content, str) else bytes(content)


def difference(source, result):
    """A difference that makes result from source: per segment of at most 1 MiB of result, one
    control adding over what the source has at the same place, the rest as extra bytes."""
    source, result = _bytes(source), _bytes(result)
    out = bytearray()
    for start in range(0, len(result), SEGMENT_OUTPUT):
        end = min(start + SEGMENT_OUTPUT, len(result))
        add = max(0, min(end, len(source)) - start)
        adds = bytes((result[start + i] - source[start + i]) & 0xFF for i in range(add))
        out += struct.pack("<IIIi", 1, add, end - start - add, 0) + adds + result[start + add:end]
    return bytes(out)


def difference_record(name, source, result, diff=None):
    """A difference record: the name, both ends' sizes and SHA-1s, and the difference (made
    here unless given)."""
    source, result = _bytes(source), _bytes(result)
    diff = difference(source, result) if diff is None else _bytes(diff)
    return (_name(name) + struct.pack("<I", len(source)) + hashlib.sha1(source).digest() +
            struct.pack("<I", len(result)) + hashlib.sha1(result).digest() + _block(diff))


def _name(name):
    data = name.encode("latin-1") if isinstance(name, str) else bytes(name)
    assert data and b"\0" not in data, name
    return data + b"\0"


def _block(content):
    data = _bytes(content)
    return struct.pack("<I", len(data)) + data


def serialize_payload(version, files=(), archives=(), deleted=(), source_version=None,
                      file_differences=()):
    """files: (name, content) pairs; archives: (name, [(member, content)], [deleted member])
    or, with differences, (name, members, deleted members, [(member, source, result[, diff])]);
    deleted: names. Names are backslash-separated paths relative to the game folder.
    With a source_version the payload is laid out with differences, file_differences being
    (name, source, result[, diff]) tuples."""
    with_differences = source_version is not None
    out = bytearray(struct.pack("<I", version & 0xFFFFFFFF))
    if with_differences:
        out += struct.pack("<I", source_version & 0xFFFFFFFF)
    for name, content in files:
        out += _name(name) + _block(content)
    out += b"\0"
    if with_differences:
        for record in file_differences:
            out += difference_record(*record)
        out += b"\0"
    for name, members, deleted_members, *member_differences in archives:
        out += _name(name)
        for member, content in members:
            out += _name(member) + _block(content)
        out += b"\0"
        if with_differences:
            for record in (member_differences[0] if member_differences else ()):
                out += difference_record(*record)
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


def package_header(payload_size, x86_filter=True, dict_size=1 << 20, differences=False):
    """The 14 bytes before the LZMA stream: flags, lc/lp/pb, dictionary size, payload size."""
    properties = (PB * 5 + LP) * 9 + LC
    flags = (HEADER_X86_FILTER if x86_filter else 0) | (HEADER_DIFFERENCES if differences else 0)
    return struct.pack("<BBIQ", flags, properties, dict_size, payload_size)


def write_package(payload, x86_filter=True, dict_size=1 << 20, preset=None, differences=False):
    """The package bytes: header, LZMA stream, SHA-1 of both. differences: the header
    announces a payload laid out with differences."""
    stream = raw_stream(payload, x86_filter, dict_size, preset)
    body = package_header(len(payload), x86_filter, dict_size, differences) + stream
    return body + hashlib.sha1(body).digest()
