#!/usr/bin/env python3
"""Creates a demo game folder: Quillmoor 1.4 (old, the installation the demo patch expects) or
Quillmoor 1.5 (new, what the patch makes of it). The files of VERSION/game/ are copied, and
each folder under VERSION/archives/ is zipped into an archive of the same path
(archives/Data/Textures becomes Data/Textures.zip), its files as deflated members under their
names, in name order, all dated 2024-01-01 so that the archives come out the same every time.

Usage: make_game.py old|new DESTINATION     (DESTINATION must not exist yet)
"""
import os
import shutil
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
MEMBER_DATE = (2024, 1, 1, 0, 0, 0)


def make_game(version: str, destination: str) -> None:
    source = os.path.join(HERE, version)
    shutil.copytree(os.path.join(source, "game"), destination)
    archives = os.path.join(source, "archives")
    for folder, subfolders, files in os.walk(archives):
        if subfolders or not files:
            continue
        target = os.path.join(destination, os.path.relpath(folder, archives) + ".zip")
        with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as archive:
            for name in sorted(files):
                with open(os.path.join(folder, name), "rb") as f:
                    archive.writestr(zipfile.ZipInfo(name, MEMBER_DATE), f.read(), zipfile.ZIP_DEFLATED)


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("old", "new"):
        sys.exit(__doc__)
    make_game(sys.argv[1], sys.argv[2])
