#!/usr/bin/env python3
"""Writes the header that gives installer.rc the version of the package it embeds, for the
version resource: the fixed version's four parts and the text, as tools/attaching/pe_version.cpp makes
them when a package is attached later.

Usage: package_version.py PACKAGE HEADER
"""
import lzma
import struct
import sys


def package_version(package):
    """The first field of the payload, decoded from the package (header, raw LZMA, digest)."""
    x86, properties, dict_size, _ = struct.unpack_from("<BBIQ", package)
    lc, rest = properties % 9, properties // 9
    lp, pb = rest % 5, rest // 5
    filters = [{"id": lzma.FILTER_X86}] if x86 else []
    filters.append({"id": lzma.FILTER_LZMA1, "dict_size": dict_size, "lc": lc, "lp": lp,
                    "pb": pb})
    decoder = lzma.LZMADecompressor(format=lzma.FORMAT_RAW, filters=filters)
    start = decoder.decompress(package[14:-20], max_length=4)
    return struct.unpack("<I", start)[0]


def parts(version):
    if version <= 0xFFFF:
        return (version, 0, 0, 0)
    return (version >> 16, version & 0xFFFF, 0, 0)


def main(package_path, header_path):
    with open(package_path, "rb") as f:
        version = package_version(f.read())
    signed = version - (1 << 32) if version >= 1 << 31 else version
    text = ("/* Written by the build from %s. */\n"
            "#define PACKAGE_VERSION_PARTS %d,%d,%d,%d\n"
            "#define PACKAGE_VERSION_TEXT \"%d\"\n") % ((package_path,) + parts(version) + (signed,))
    with open(header_path, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
