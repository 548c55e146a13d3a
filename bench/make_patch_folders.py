#!/usr/bin/env python3
"""Writes an old and a new game folder whose patch is the payload of make_payload.py: the same
names and contents, so that make_patch of the two gives a payload of exactly 28,351,868 bytes
with 4 whole files, 4 archives (21, 1, 4 and 1 member records; 0, 0, 8 and 0 deleted members)
and 538 deleted files. Around the changes lies what a game keeps: unchanged files, and archives
mostly of unchanged, already-compressed members.

usage: make_patch_folders.py PAYLOAD_FOLDER OUTPUT_FOLDER
  PAYLOAD_FOLDER  written by make_payload.py (manifest.txt and its sources)
  OUTPUT_FOLDER   receives old/ and new/
"""
import os
import random
import shutil
import sys
import zipfile

rng = random.Random(15)

# Archives whose payload members are added rather than changed (the others: changed).
ADDED_MEMBERS = {"data\\models.zip"}
# Unchanged members per archive: (count, size); incompressible like textures and sounds.
UNCHANGED_MEMBERS = {
    "data\\textures.zip": (60, 200_000),
    "data\\sounds.zip": (10, 500_000),
    "data\\models.zip": (20, 200_000),
    "data\\scripts.zip": (10, 100_000),
}
UNCHANGED_FILES = (100, 100_000)


def read_manifest(folder):
    """(version, files, archives, deleted) as make_payload.py's manifest lists them."""
    files, archives, deleted = [], [], []

    def source(name):
        with open(os.path.join(folder, name), "rb") as f:
            return f.read()

    with open(os.path.join(folder, "manifest.txt")) as f:
        for line in f.read().splitlines():
            keyword, _, argument = line.partition(" ")
            if keyword == "file":
                name, _, path = argument.rpartition(" = ")
                files.append((name, source(path)))
            elif keyword == "archive":
                archives.append((argument, [], []))
            elif keyword == "member":
                name, _, path = argument.rpartition(" = ")
                archives[-1][1].append((name, source(path)))
            elif keyword == "delete-member":
                archives[-1][2].append(argument)
            elif keyword == "delete":
                deleted.append(argument)
    return files, archives, deleted


def path_of(root, name):
    return os.path.join(root, *name.split("\\"))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def write_archive(path, members):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, content in members:
            archive.writestr(zipfile.ZipInfo(name, (2024, 5, 1, 12, 0, 0)), content, zipfile.ZIP_DEFLATED)


def older(content):
    """An earlier version of a content: shorter, and different where it overlaps."""
    return bytes(b ^ 0x5A for b in content[: len(content) * 9 // 10]) if content else b"old"


def main():
    payload_folder, output = sys.argv[1], sys.argv[2]
    files, archives, deleted = read_manifest(payload_folder)
    old, new = os.path.join(output, "old"), os.path.join(output, "new")
    shutil.rmtree(output, ignore_errors=True)

    write(path_of(old, "curver.txt"), b"14\r\nonline")
    write(path_of(new, "curver.txt"), b"15\r\nonline")
    for name, content in files:
        write(path_of(new, name), content)
        write(path_of(old, name), older(content))
    count, size = UNCHANGED_FILES
    for i in range(count):
        content = rng.randbytes(size)
        for root in (old, new):
            write(path_of(root, f"data\\unchanged\\asset_{i:03d}.pak"), content)
    for name in deleted:
        write(path_of(old, name), rng.randbytes(1024))

    for name, members, gone in archives:
        count, size = UNCHANGED_MEMBERS[name]
        kept = [(f"kept_{i:03d}.bin", rng.randbytes(size)) for i in range(count)]
        old_members = list(kept) + [(member, rng.randbytes(2048)) for member in gone]
        if name not in ADDED_MEMBERS:
            old_members += [(member, older(content)) for member, content in members]
        write_archive(path_of(old, name), old_members)
        write_archive(path_of(new, name), kept + members)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main()
