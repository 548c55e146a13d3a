#!/usr/bin/env python3
"""Writes a payload manifest shaped like the package the game ships, with its source files:
version 15, 4 whole files, 4 archives (21, 1, 4 and 1 members; 0, 0, 8 and 0 deleted
members), 538 deleted files, ASCII lower-case names of at most 74 bytes, and exactly
28,351,868 payload bytes of code, text and already-compressed data in proportions that pack
to about 16 MB.

usage: make_payload.py OUTPUT_FOLDER [SCALE]
  writes OUTPUT_FOLDER/manifest.txt and its sources; SCALE (default 1) multiplies every content
  size, and so the payload's, keeping the records and names
"""
import os
import random
import struct
import sys

PAYLOAD_SIZE = 28351868
rng = random.Random(2024)

WORDS = ("the stone gate opens when the lantern burns and the wind turns north quest item "
         "player health mana level zone spawn texture model sound door key chest gold").split()


def code_like(size):
    """x86-like code: a pool of functions with near calls and jumps, reused with changes, as a
    game executable repeats its idioms."""
    pool = bytearray()
    while len(pool) < 256 * 1024:
        kind = rng.random()
        if kind < 0.25:
            pool += b"\xE8" + struct.pack("<i", rng.randint(-(1 << 20), 1 << 20))
        elif kind < 0.35:
            pool += b"\xE9" + struct.pack("<i", rng.randint(-(1 << 16), 1 << 16))
        elif kind < 0.7:
            pool += rng.choice([b"\x55\x8b\xec", b"\x8b\x45\x08", b"\x89\x45\xfc", b"\x83\xc4\x0c",
                                b"\x5d\xc3", b"\x6a\x00", b"\x50", b"\x33\xc0", b"\x85\xc0\x74"])
        else:
            pool += rng.randbytes(rng.randint(1, 6))
    out = bytearray()
    while len(out) < size:
        if rng.random() < 0.2:
            out += rng.randbytes(rng.randint(16, 256))
        else:
            start = rng.randrange(len(pool) - 2048)
            out += pool[start:start + rng.randint(64, 2048)]
    return bytes(out[:size])


def text_like(size):
    out = []
    length = 0
    while length < size:
        line = " ".join(rng.choices(WORDS, k=rng.randint(4, 14))) + f" = {rng.randint(0, 99999)}\r\n"
        out.append(line)
        length += len(line)
    return "".join(out).encode()[:size]


def packed_like(size):
    """Data that is compressed already (textures, sounds): incompressible."""
    return rng.randbytes(size)


def mixed(size, packed_share):
    packed = int(size * packed_share)
    return packed_like(packed) + code_like(size - packed)


def main():
    folder = sys.argv[1]
    scale = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    sources = os.path.join(folder, "sources")
    os.makedirs(sources, exist_ok=True)

    files = [
        ("zorva.exe", code_like(6_200_000 * scale)),
        ("bin\\zorva_render.dll", code_like(2_300_000 * scale)),
        ("data\\localization\\strings_en.txt", text_like(900_000 * scale)),
        ("data\\shaders\\shaders.cache", mixed(1_100_000 * scale, 0.5)),
    ]
    archives = [
        ("data\\textures.zip", [(f"tex_{i:02d}_stone_wall_diffuse.dds", mixed(560_000 * scale, 0.26))
                                for i in range(21)], []),
        ("data\\sounds.zip", [("ambient_wind_loop.ogg", mixed(2_900_000 * scale, 0.5))], []),
        ("data\\models.zip", [(f"model_{i}_knight_armour.mdl", mixed(620_000 * scale, 0.3)) for i in range(4)],
         [f"model_{i}_old_knight.mdl" for i in range(8)]),
        ("data\\scripts.zip", [("quests.lua", b"")], []),
    ]
    deleted = [f"data\\old\\textures\\legacy_{i:04d}_stone_wall_variant_{'abcdefgh'[i % 8]}.dds"
               for i in range(538)]

    def size_of():
        total = 4
        for name, content in files:
            total += len(name) + 1 + 4 + len(content)
        total += 1
        for name, members, gone in archives:
            total += len(name) + 1
            for member, content in members:
                total += len(member) + 1 + 4 + len(content)
            total += 1 + sum(len(g) + 1 for g in gone) + 1
        total += 1 + sum(len(d) + 1 for d in deleted) + 1
        return total

    # The scripts member takes up the rest, so the payload has the shipped size exactly.
    archives[3][1][0] = ("quests.lua", text_like(PAYLOAD_SIZE * scale - size_of()))
    assert size_of() == PAYLOAD_SIZE * scale
    assert max(len(n) for n in [f[0] for f in files] + deleted) <= 74

    lines = [f"# Payload shaped like the shipped package, {scale} times its size (bench/make_payload.py)",
             "version 15"]
    counter = 0

    def source(content):
        nonlocal counter
        counter += 1
        name = f"sources/{counter:03d}.bin"
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content)
        return name

    for name, content in files:
        lines.append(f"file {name} = {source(content)}")
    for name, members, gone in archives:
        lines.append(f"archive {name}")
        for member, content in members:
            lines.append(f"member {member} = {source(content)}")
        for g in gone:
            lines.append(f"delete-member {g}")
    for d in deleted:
        lines.append(f"delete {d}")
    with open(os.path.join(folder, "manifest.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
