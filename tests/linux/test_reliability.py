"""The Linux edition against damaged packages and a disk that is really full: every flipped
byte of a small package's header and trailer, and a sample of its stream, as a table of
position and expected text; and a small tmpfs that cannot hold the staging files.

Runs with the same environment as test_linux_edition (INSTALLER, BUILD_PACKAGE,
ATTACH_RESOURCES, SOURCE_ROOT).
"""
import hashlib
import os
import shutil
import subprocess
import tempfile
import unittest

from test_linux_edition import (CORRUPTED, EXIT, UNKNOWN_ERROR, WRITE_ERROR, Installer,
                                snapshot, write)

LZMA_ERROR = "LZMA Decompress Error"
HEADER, TRAILER = 14, 20

GAME = {"zorva.exe": b"old exe", "data/game.ini": b"[game]\n", "curver.txt": b"14\nonline",
        "readme.txt": b"old readme"}
MANIFEST = "version 15\nfile readme.txt = readme\nfile data\\big.bin = big\ndelete zorva.exe\n"


def make_game(root, files=GAME):
    for name, content in files.items():
        write(os.path.join(root, name), content)


def with_digest(body):
    return body + hashlib.sha1(body).digest()


class DamagedPackages(unittest.TestCase):
    """One bit of the package changed: refused with its box, the game untouched."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="reliability-")
        cls.installer = Installer(cls.root)
        cls.installer.build(MANIFEST, {"readme": b"new readme", "big": os.urandom(200_000)})
        with open(cls.installer.package, "rb") as f:
            cls.package = f.read()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, True)

    def run_with(self, package):
        """Runs the installer carrying `package` on a fresh game: (exit code, stderr)."""
        path = os.path.join(self.root, "damaged.pkg")
        write(path, package)
        self.installer.attach(path)
        game = os.path.join(self.root, "game")
        shutil.rmtree(game, ignore_errors=True)
        make_game(game)
        result = self.installer.run(game)
        self.assertEqual(snapshot(game), GAME)  # no staging file left either
        return result.returncode, result.stderr.decode()

    def flipped(self, position):
        damaged = bytearray(self.package)
        damaged[position] ^= 0x01
        return bytes(damaged)

    def test_a_flipped_bit_anywhere_is_the_corrupted_package(self):
        size = len(self.package)
        stream = range(HEADER, size - TRAILER)
        sample = [stream[i * (len(stream) - 1) // 31] for i in range(32)]
        positions = list(range(HEADER)) + sample + list(range(size - TRAILER, size))
        for position in positions:
            with self.subTest(position=position):
                self.assertEqual(self.run_with(self.flipped(position)),
                                 (EXIT["FAILED"], f"Error: {CORRUPTED}\n"))

    def test_a_changed_header_with_a_matching_digest_is_refused_by_its_rule(self):
        body = self.package[:-TRAILER]
        rows = [
            # (byte, new value, expected text)
            (0, 2, UNKNOWN_ERROR),       # the differences bit over a plain payload: its walk fails
            (0, 4, LZMA_ERROR),          # a header bit that means nothing
            (0, 255, LZMA_ERROR),
            (1, 225, LZMA_ERROR),        # properties 225
            (1, 0x5C, LZMA_ERROR),       # properties of another stream
            (6, body[6] ^ 1, LZMA_ERROR),  # declared size: the stream ends elsewhere
            (10, 1, UNKNOWN_ERROR),      # declared size of 2^32 or more
            (13, 0x80, UNKNOWN_ERROR),
        ]
        for position, value, text in rows:
            with self.subTest(position=position, value=value):
                changed = bytearray(body)
                changed[position] = value
                self.assertEqual(self.run_with(with_digest(bytes(changed))),
                                 (EXIT["FAILED"], f"Error: {text}\n"))

    def test_a_changed_stream_with_a_matching_digest_is_refused(self):
        body = self.package[:-TRAILER]
        for position in range(HEADER + 5, len(body), len(body) // 16):
            with self.subTest(position=position):
                changed = bytearray(body)
                changed[position] ^= 0x55
                code, error = self.run_with(with_digest(bytes(changed)))
                self.assertEqual(code, EXIT["FAILED"])
                self.assertIn(error, (f"Error: {LZMA_ERROR}\n", f"Error: {UNKNOWN_ERROR}\n"))


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("mount"), "mounting needs root")
class FullDisk(unittest.TestCase):
    """A real tmpfs too small for the staging files: the write error, the game as it was."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="reliability-disk-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.disk = os.path.join(self.root, "disk")
        os.makedirs(self.disk)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", self.disk],
                                 capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("no tmpfs can be mounted here: " + mounted.stderr.decode().strip())
        self.addCleanup(subprocess.run, ["umount", self.disk])

    def test_staging_files_that_do_not_fit_are_a_write_error(self):
        installer = Installer(self.root)
        # Zeros: the package is small, the staging file twice the disk's size.
        installer.build(MANIFEST, {"readme": b"new readme", "big": b"\0" * (2 << 20)})
        game = os.path.join(self.disk, "game")
        make_game(game)
        result = installer.run(game)
        self.assertEqual(result.returncode, EXIT["FAILED"])
        self.assertEqual(result.stderr.decode(), f"Error: {WRITE_ERROR}\n")
        self.assertEqual(snapshot(game), GAME)


if __name__ == "__main__":
    unittest.main()
