#!/usr/bin/env python3
"""Creates the demo game folder, Quillmoor 1.4 as the demo patch expects it: the files of
game/, and each folder under archives/ zipped into an archive of the same path (archives/
Data/Textures becomes Data/Textures.zip), its files as deflated members under their names.

Usage: make_game.py DESTINATION     (DESTINATION must not exist yet)
"""
import os
import shutil
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))


def make_game(destination: str) -> None:
    shutil.copytree(os.path.join(HERE, "game"), destination)
    archives = os.path.join(HERE, "archives")
    for folder, subfolders, files in os.walk(archives):
        if subfolders or not files:
            continue
        target = os.path.join(destination, os.path.relpath(folder, archives) + ".zip")
        with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as archive:
            for name in sorted(files):
                archive.write(os.path.join(folder, name), name)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    make_game(sys.argv[1])
