#!/usr/bin/env python3
"""Writes the package test fixtures with an encoder independent of ours (Python's lzma module):
raw LZMA1 streams with and without the x86 filter, the data they hold, and a whole package
(14-byte header, stream, SHA-1 trailer) around a small payload.

usage: make_streams.py OUTPUT_FOLDER
"""
import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import package_writer  # noqa: E402

DICT_32_MIB = 32 << 20


def code_like(size, seed):
    """Bytes shaped like x86 code: calls and jumps with relative targets between runs of
    ordinary instructions and text, so that the x86 filter has work to do."""
    rng = random.Random(seed)
    out = bytearray()
    words = [b"mov ", b"push ebp", b"data\\textures", b".ini", b"zorva", b"\x8b\x45\x08", b"\x55\x89\xe5"]
    while len(out) < size:
        kind = rng.random()
        if kind < 0.3:
            out += bytes([0xE8]) + struct.pack("<i", rng.randint(-4000, 4000))
        elif kind < 0.4:
            out += bytes([0xE9]) + struct.pack("<i", rng.randint(-4000, 4000))
        else:
            out += rng.choice(words)
    # The last bytes are plain text: no instruction straddles the end of the data.
    return bytes(out[: size - 16]) + b"end of the data\n"


def raw_stream(data, x86, dict_size=DICT_32_MIB):
    return package_writer.raw_stream(data, x86, dict_size)


def small_payload():
    content = b"Patched by the test package.\r\n" * 20
    return package_writer.serialize_payload(42, [("data\\readme.txt", content)], (), ["old.txt"])


def write(folder, name, data):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    # Larger than the decoder's output step, so that the stream ends across several steps.
    code = code_like(320 * 1024, 1)
    write(folder, "code.bin", code)
    write(folder, "code_x86.lzma", raw_stream(code, True))
    write(folder, "code_plain.lzma", raw_stream(code, False))
    write(folder, "code_x86_dict4k.lzma", raw_stream(code, True, 4096))
    payload = small_payload()
    write(folder, "small.payload", payload)
    write(folder, "small.package", package_writer.write_package(payload, dict_size=DICT_32_MIB))


if __name__ == "__main__":
    main()
