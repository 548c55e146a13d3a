#!/usr/bin/env python3
"""Writes what the end-to-end scenarios start from and compare with: the packages attached to
copies of the one installer build, and folder trees of the game before and after an
installation.

Usage: make_fixtures.py OUTPUT_FOLDER
"""
import hashlib
import io
import os
import shutil
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import package_writer  # noqa: E402

VERSION = 15

# The game as installed: the two files that identify its folder, and two files the patch
# replaces and removes.
GAME = {
    "zorva.exe": b"MZ stand-in for the game",
    "data/game.ini": b"[game]\r\nlanguage=en\r\n",
    "readme.txt": b"old readme\r\n",
    "old.txt": b"obsolete\r\n",
}

def noise(size):
    """Bytes that do not compress, so that checking and decoding them takes a moment."""
    blocks, block = [], b"seed"
    while len(blocks) * 20 < size:
        block = hashlib.sha1(block).digest()
        blocks.append(block)
    return b"".join(blocks)[:size]


# What the patch brings: a file replaced, one in a new folder (large enough that the work
# takes a moment), and one removed.
NEW_FILES = [
    ("readme.txt", b"patched readme\r\n"),
    ("data\\textures\\new.dat", noise(3 << 20)),
]
DELETED = ["old.txt"]

# A second package for the same installer build: another version, other files.
SECOND_VERSION = 16
SECOND_FILES = [
    ("zorva.exe", b"MZ stand-in for the game, second patch"),
    ("data\\maps\\harbour.map", b"harbour map\r\n"),
]
SECOND_DELETED = ["readme.txt"]


# A package that rebuilds an archive: a member replaced, one added, one deleted; the survivors
# are copied. The rebuilt archive is checked on the host (tests/archive/check_rebuilt.py).
OLD_ARCHIVE_MEMBERS = [("Textures/Stone.dds", noise(40_000)), ("gone.txt", b"to be deleted\r\n"),
                       ("Keep.txt", b"kept as it is\r\n")]
ARCHIVE_RECORD = ("data\\pack.zip", [("textures/stone.dds", noise(50_000)[::-1]),
                                      ("added.txt", b"added by the patch\r\n")], ["gone.txt"])


# A package with differences: the engine (a file of the game) patched from its version 14
# copy, beside the usual whole files.
ENGINE_OLD = noise(200_000)
ENGINE_NEW = ENGINE_OLD[:90_000] + b"a new routine" * 40 + ENGINE_OLD[90_000:]
ENGINE = "data\\engine.dll"


def old_archive():
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, content in OLD_ARCHIVE_MEMBERS:
            archive.writestr(name, content)
    return out.getvalue()


def checker_manifest(record):
    """The record as tests/archive/check_rebuilt.py reads it."""
    _, members, deleted = record
    lines = [f"member {name.encode().hex()} {content.hex()}" for name, content in members]
    lines += [f"deleted {name.encode().hex()}" for name in deleted]
    return "\n".join(lines) + "\n"


def patched(game, stamp, files=NEW_FILES, deleted=DELETED):
    tree = dict(game)
    for name, content in files:
        tree[name.replace("\\", "/")] = content
    for name in deleted:
        del tree[name]
    tree["curver.txt"] = stamp
    return tree


def write_tree(root, files):
    for name, content in files.items():
        path = os.path.join(root, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(content)


def main(output):
    shutil.rmtree(output, ignore_errors=True)
    os.makedirs(output)
    package = package_writer.write_package(
        package_writer.serialize_payload(VERSION, NEW_FILES, (), DELETED))
    with open(os.path.join(output, "good.pkg"), "wb") as out:
        out.write(package)
    # One byte of the LZMA stream changed: the digest no longer matches.
    corrupted = bytearray(package)
    corrupted[len(package) // 2] ^= 0x01
    with open(os.path.join(output, "corrupted.pkg"), "wb") as out:
        out.write(corrupted)
    with open(os.path.join(output, "archive.pkg"), "wb") as out:
        out.write(package_writer.write_package(package_writer.serialize_payload(
            VERSION, NEW_FILES[:1], [ARCHIVE_RECORD], DELETED)))
    case = os.path.join(output, "archive_case")
    os.makedirs(case)
    with open(os.path.join(case, "old.zip"), "wb") as out:
        out.write(old_archive())
    with open(os.path.join(case, "manifest.txt"), "w") as out:
        out.write(checker_manifest(ARCHIVE_RECORD))
    with open(os.path.join(output, "differences.pkg"), "wb") as out:
        out.write(package_writer.write_package(package_writer.serialize_payload(
            VERSION, NEW_FILES, (), DELETED, source_version=14,
            file_differences=[(ENGINE, ENGINE_OLD, ENGINE_NEW)]), differences=True))
    with open(os.path.join(output, "second.pkg"), "wb") as out:
        out.write(package_writer.write_package(package_writer.serialize_payload(
            SECOND_VERSION, SECOND_FILES, (), SECOND_DELETED)))

    # The stamp is written in text mode: CR LF after the version, then the tag as read.
    stamped = dict(GAME, **{"curver.txt": b"15\r\nonline"})
    newer = dict(GAME, **{"curver.txt": b"16\r\nonline"})
    with_archive = dict(GAME, **{"data/pack.zip": old_archive()})
    archive_patched = patched(GAME, b"15\r\n", NEW_FILES[:1])  # its archive checked apart
    trees = {
        "fresh": GAME,
        "fresh_patched": patched(GAME, b"15\r\n"),
        "fresh_second_patched": patched(GAME, b"16\r\n", SECOND_FILES, SECOND_DELETED),
        "stamped": stamped,
        "stamped_patched": patched(stamped, b"15\r\nonline"),
        "newer": newer,
        "newer_patched": patched(newer, b"15\r\nonline"),
        "foreign": dict(GAME, **{"curver.txt": b"14\r\nsteam"}),
        # A folder where the first staging file would go: it cannot be created.
        "blocked": dict(GAME, **{"readme.txt.updtmp/keep.txt": b"in the way\r\n"}),
        "with_archive": with_archive,
        "with_archive_patched": archive_patched,
        "with_engine": dict(GAME, **{"data/engine.dll": ENGINE_OLD}),
        "with_engine_patched": patched(dict(GAME, **{"data/engine.dll": ENGINE_NEW}), b"15\r\n"),
        "engine_changed": dict(GAME, **{"data/engine.dll": ENGINE_OLD[:-1] + b"!"}),
    }
    for name, files in trees.items():
        write_tree(os.path.join(output, "trees", name), files)


if __name__ == "__main__":
    main(sys.argv[1])
