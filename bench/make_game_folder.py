#!/usr/bin/env python3
"""Writes the game folder that a payload manifest (make_payload.py's) applies to in full: an
older version of every whole file, every archive with an older version of each member the
payload replaces, the members it deletes and a few that survive, every file it deletes, and
"curver.txt" one version behind, and "data\\game.ini", by which the installer knows the folder. Also writes, for the standard tools that stand in for the
installer, each archive's new members as files named as in the archive.

usage: make_game_folder.py MANIFEST GAME_FOLDER MEMBERS_FOLDER
"""
import os
import random
import sys
import zipfile

rng = random.Random(7)


def read_manifest(path):
    folder = os.path.dirname(path)
    version, files, archives, deleted = 0, [], [], []
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            keyword, _, rest = line.partition(" ")
            if keyword == "version":
                version = int(rest)
            elif keyword == "file":
                name, _, source = rest.partition(" = ")
                files.append((name, os.path.join(folder, source)))
            elif keyword == "archive":
                archives.append((rest, [], []))
            elif keyword == "member":
                name, _, source = rest.partition(" = ")
                archives[-1][1].append((name, os.path.join(folder, source)))
            elif keyword == "delete-member":
                archives[-1][2].append(rest)
            elif keyword == "delete":
                deleted.append(rest)
    return version, files, archives, deleted


def native(root, name):
    return os.path.join(root, *name.split("\\"))


def older(data):
    """The same size, a little different: an older build of the file."""
    data = bytearray(data)
    for _ in range(max(1, len(data) // 4096)):
        if data:
            data[rng.randrange(len(data))] ^= 0x5A
    return bytes(data)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    manifest, game, members_folder = sys.argv[1:4]
    version, files, archives, deleted = read_manifest(manifest)
    for name, source in files:
        with open(source, "rb") as f:
            write(native(game, name), older(f.read()))
    for name, members, gone in archives:
        path = native(game, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
            for member, source in members:
                with open(source, "rb") as f:
                    content = f.read()
                archive.writestr(member, older(content))
                write(os.path.join(members_folder, name.replace("\\", "_"), member), content)
            for member in gone:
                archive.writestr(member, rng.randbytes(20_000))
            for i in range(3):
                archive.writestr(f"kept_{i}.txt", f"unchanged {i}\n".encode() * 100)
    for name in deleted:
        write(native(game, name), b"obsolete\n")
    write(os.path.join(game, "curver.txt"), f"{version - 1}\nonline".encode())
    # The installer knows the game folder by its executable and this file.
    write(os.path.join(game, "data", "game.ini"), b"[game]\n")


if __name__ == "__main__":
    main()
