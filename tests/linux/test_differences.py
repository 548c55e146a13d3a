"""Packages with differences through the Linux edition: each route (a whole file, a member, a
file difference, a member difference) against each state of the player's copy (the source,
already the result, another content, missing), a damaged difference, a second run, --check,
and what a package with differences looks like to a reader that knows none.

Packages are laid out and compressed by tests/support/package_writer.py (Python's lzma, not
our builder) and attached with the build's attach tool; archives are made and read back with
Python's zipfile.
"""
import os
import shutil
import tempfile
import unittest
import zipfile

import test_linux_edition as edition
from test_linux_edition import EXIT, package_writer

OLD_EXE = bytes((i * 7 + i // 251) & 0xFF for i in range(40000))
NEW_EXE = OLD_EXE[:1000] + b"a new function" + OLD_EXE[1000:30000] + b"\x90" * 10 + OLD_EXE[30010:]
OLD_STONE, NEW_STONE = b"stone, grey and old" * 50, b"stone, granite and new" * 50
GAME = {"zorva.exe": OLD_EXE, "data/game.ini": b"[game]", "curver.txt": b"14\r\nonline"}
OLD_MEMBERS = {"stone.txt": OLD_STONE, "grass.txt": b"grass"}
ARCHIVE = os.path.join("data", "textures.zip")


def payload(**changes):
    """Version 15 from 14: zorva.exe and the archive's stone.txt as differences, a whole file
    added; `changes` replace any of serialize_payload's arguments."""
    arguments = dict(
        version=15, source_version=14,
        files=[("data\\new.txt", b"added whole")],
        file_differences=[("zorva.exe", OLD_EXE, NEW_EXE)],
        archives=[("data\\textures.zip", [("moss.txt", b"moss")], [],
                   [("stone.txt", OLD_STONE, NEW_STONE)])])
    arguments.update(changes)
    return package_writer.serialize_payload(**arguments)


def make_game(folder, exe=OLD_EXE, members=None):
    for name, data in {**GAME, "zorva.exe": exe}.items():
        edition.write(os.path.join(folder, name), data)
    with zipfile.ZipFile(os.path.join(folder, ARCHIVE), "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in (OLD_MEMBERS if members is None else members).items():
            archive.writestr(name, data)


class Differences(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="differences-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.installer = edition.Installer(self.tmp)
        self.game = os.path.join(self.tmp, "game")

    def carry(self, payload_bytes):
        with open(self.installer.package, "wb") as f:
            f.write(package_writer.write_package(payload_bytes, differences=True))
        self.installer.attach(self.installer.package)

    def install(self, *args):
        return self.installer.run(self.game, args=("--yes",) + args)

    def files(self):
        files = edition.snapshot(self.game)
        files[ARCHIVE] = edition.zip_members(os.path.join(self.game, ARCHIVE))
        return files

    def expected_new(self):
        return {"zorva.exe": NEW_EXE, "data/game.ini": b"[game]", "data/new.txt": b"added whole",
                "curver.txt": b"15\r\nonline",
                ARCHIVE: {"moss.txt": b"moss", "stone.txt": NEW_STONE, "grass.txt": b"grass"}}

    def test_each_route_from_the_source_and_again_over_the_result(self):
        self.carry(payload())
        make_game(self.game)
        for run in ("from the source", "over the result"):
            with self.subTest(run):
                result = self.install()
                self.assertEqual(result.returncode, EXIT["INSTALLED"], result.stdout + result.stderr)
                self.assertEqual(self.files(), self.expected_new())

    def test_a_copy_that_is_not_the_source_ends_before_any_change(self):
        # What: (the game's changes, the payload's changes, the copy named).
        cases = {
            "a modified file": (dict(exe=OLD_EXE[:-1] + b"!"), {}, "zorva.exe"),
            "a missing file": ({}, dict(file_differences=[("bin\\engine.dll", b"old", b"new")]),
                               "bin\\engine.dll"),
            "a modified member": (dict(members={**OLD_MEMBERS, "stone.txt": b"chipped"}), {},
                                  "data\\textures.zip, member stone.txt"),
            "a missing member": (dict(members={"grass.txt": b"grass"}), {},
                                 "data\\textures.zip, member stone.txt"),
        }
        for what, (game, changes, named) in cases.items():
            with self.subTest(what):
                self.carry(payload(**changes))
                shutil.rmtree(self.game, ignore_errors=True)
                make_game(self.game, **game)
                before = self.files()
                result = self.install()
                self.assertEqual(result.returncode, EXIT["NOT_THE_SOURCE"], result.stdout)
                self.assertEqual(self.files(), before)
                last = result.stdout.decode().splitlines()[-1]
                self.assertEqual(last, edition.nothing_changed(
                    self.game, f"{named} is not the copy of version 14 that this patch "
                               "updates to version 15"))

    def test_a_damaged_difference_fails_and_changes_nothing(self):
        # The difference makes another result than its record names (its add bytes changed).
        damaged = package_writer.difference(OLD_EXE, NEW_EXE)
        damaged = damaged[:100] + bytes([damaged[100] ^ 1]) + damaged[101:]
        for where, changes in {
                "file": dict(file_differences=[("zorva.exe", OLD_EXE, NEW_EXE, damaged)]),
                "member": dict(archives=[("data\\textures.zip", [], [],
                                          [("stone.txt", OLD_STONE, NEW_STONE,
                                            package_writer.difference(OLD_STONE, NEW_EXE))])]),
        }.items():
            with self.subTest(where):
                self.carry(payload(**changes))
                shutil.rmtree(self.game, ignore_errors=True)
                make_game(self.game)
                before = self.files()
                result = self.install()
                self.assertEqual(result.returncode, EXIT["FAILED"], result.stdout)
                self.assertEqual(self.files(), before)
                self.assertEqual(sorted(os.listdir(os.path.join(self.game, "data"))),
                                 ["game.ini", "textures.zip"])

    def test_check_lists_each_difference_with_its_source(self):
        self.carry(payload())
        make_game(self.game, members={**OLD_MEMBERS, "stone.txt": NEW_STONE})
        result = self.installer.run(self.game, args=("--check",))
        lines = result.stdout.decode().splitlines()
        self.assertIn("  patch    zorva.exe (difference; the copy is the one it updates)", lines)
        self.assertIn("  rebuild  data\\textures.zip: 1 added, 2 kept", lines)
        self.assertIn("    current  stone.txt (difference; already the new content)", lines)
        self.assertEqual(result.returncode, EXIT["INSTALLED"], result.stdout)

        shutil.rmtree(self.game)
        make_game(self.game, exe=b"another release")
        result = self.installer.run(self.game, args=("--check",))
        lines = result.stdout.decode().splitlines()
        self.assertIn("  refuse   zorva.exe (difference; not the copy this patch updates)", lines)
        self.assertIn("The installation would be refused: zorva.exe is not the copy of version 14"
                      " that this patch updates to version 15.", lines)
        self.assertEqual(result.returncode, EXIT["NOT_THE_SOURCE"])

    def test_the_header_tells_a_reader_without_differences_to_refuse(self):
        package = package_writer.write_package(payload(), differences=True)
        # Readers from before differences accept 0 and 1 there, and refuse anything else
        # before they read the payload.
        self.assertEqual(package[0], package_writer.HEADER_X86_FILTER | package_writer.HEADER_DIFFERENCES)
        # The same payload announced as plain is refused by the walk, changing nothing.
        with open(self.installer.package, "wb") as f:
            f.write(package_writer.write_package(payload(), differences=False))
        self.installer.attach(self.installer.package)
        make_game(self.game)
        before = self.files()
        result = self.install()
        self.assertEqual(result.returncode, EXIT["FAILED"])
        self.assertEqual(self.files(), before)


if __name__ == "__main__":
    unittest.main()
