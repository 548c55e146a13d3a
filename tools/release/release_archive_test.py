"""The download of the author's tools as an author gets it: the build's archive (RELEASE_ARCHIVE,
a .zip of the Windows tools or a .tar.gz of the Linux ones) opened with Python's zipfile or
tarfile, its contents checked, and the programs unpacked into a temporary folder and run, the
Windows ones behind TOOL_RUNNER (scripts/wine-run) when the environment gives it.
"""
import os
import shlex
import struct
import subprocess
import tarfile
import tempfile
import unittest
import zipfile

ARCHIVE = os.environ["RELEASE_ARCHIVE"]
TOOL_RUNNER = shlex.split(os.environ.get("TOOL_RUNNER", ""))
WINDOWS = ARCHIVE.endswith(".zip")
PROGRAM_SUFFIX = ".exe" if WINDOWS else ""

# Each licence text in licences/, and a phrase by which it names the library it is for.
LICENCES_BOTH = {
    "zlib": "zlib",
    "minizip": "contrib/minizip",
    "liblzma": "liblzma",
    "libdeflate": "libdeflate",
    "libdivsufsort": "libdivsufsort",
}
LICENCES = {**LICENCES_BOTH, **({
    "mingw-w64-runtime": "winpthreads",
    "gcc-runtime": "GCC RUNTIME LIBRARY EXCEPTION",
} if WINDOWS else {
    "gcc-runtime": "libstdc++",
    "glibc": "GNU C Library",
})}

# Each program, the arguments that ask it for its usage, how its usage begins and its exit code.
PROGRAMS = [
    ("make_patch", ["--help"], "usage: make_patch [options] OLD NEW", 0),
    ("attach_resources", [], "usage: attach_resources [-o OUTPUT]", 2),
]
# 2000-01-01, every entry's date: the same build gives the same archive.
FIXED_DATE = (2000, 1, 1, 0, 0, 0)
FIXED_TIME = 946684800


class Archive:
    """The archive's entries, read with the module its kind needs: names (files only, folders
    left out), each file's bytes, its date and its Unix mode."""

    def __init__(self, path):
        self.files = {}
        self.dates = {}
        self.modes = {}
        if WINDOWS:
            with zipfile.ZipFile(path) as archive:
                damaged = archive.testzip()
                if damaged is not None:
                    raise AssertionError(f"{path}: {damaged} fails its CRC")
                for info in archive.infolist():
                    self.files[info.filename] = archive.read(info)
                    self.dates[info.filename] = info.date_time
                    self.modes[info.filename] = info.external_attr >> 16 & 0o777
        else:
            with tarfile.open(path, "r:gz") as archive:
                for info in archive.getmembers():
                    if info.isdir():
                        continue
                    self.files[info.name] = archive.extractfile(info).read()
                    self.dates[info.name] = info.mtime
                    self.modes[info.name] = info.mode


class ReleaseArchive(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.archive = Archive(ARCHIVE)
        cls.top = os.path.basename(ARCHIVE).removesuffix(".zip").removesuffix(".tar.gz")

    def test_holds_the_programs_readme_and_licences_under_one_folder(self):
        expected = {f"{self.top}/{name}{PROGRAM_SUFFIX}" for name, *_ in PROGRAMS}
        expected.add(f"{self.top}/README.txt")
        expected.update(f"{self.top}/licences/{name}.txt" for name in LICENCES)
        self.assertEqual(set(self.archive.files), expected)

    def test_each_licence_names_its_library(self):
        for name, phrase in LICENCES.items():
            with self.subTest(licence=name):
                text = self.archive.files[f"{self.top}/licences/{name}.txt"].decode("utf-8", "replace")
                self.assertIn(phrase.lower(), text.lower())

    def test_readme_gives_the_version_and_this_systems_commands(self):
        readme = self.archive.files[f"{self.top}/README.txt"].decode("utf-8")
        version = self.top.split("-")[1]
        self.assertIn(f"make_patch {version}", readme)
        for name, *_ in PROGRAMS:
            with self.subTest(program=name):
                self.assertIn(f"{name}{PROGRAM_SUFFIX} ", readme)

    def test_entries_carry_fixed_dates_and_their_modes(self):
        for name in self.archive.files:
            with self.subTest(entry=name):
                self.assertEqual(self.archive.dates[name], FIXED_DATE if WINDOWS else FIXED_TIME)
                program = os.path.dirname(name) == self.top and not name.endswith(".txt")
                self.assertEqual(self.archive.modes[name], 0o755 if program else 0o644)

    def test_windows_programs_carry_the_fixed_date_in_their_header(self):
        if not WINDOWS:
            self.skipTest("a Linux program's header holds no date")
        for name, *_ in PROGRAMS:
            with self.subTest(program=name):
                program = self.archive.files[f"{self.top}/{name}{PROGRAM_SUFFIX}"]
                header = struct.unpack_from("<I", program, 0x3C)[0]
                self.assertEqual(program[header:header + 4], b"PE\0\0")
                self.assertEqual(struct.unpack_from("<I", program, header + 8)[0], FIXED_TIME)

    def test_unpacked_programs_print_their_usage(self):
        if WINDOWS and not TOOL_RUNNER:
            self.skipTest("no TOOL_RUNNER to run the Windows programs with")
        with tempfile.TemporaryDirectory() as folder:
            for name, arguments, usage, exit_code in PROGRAMS:
                with self.subTest(program=name):
                    path = os.path.join(folder, name + PROGRAM_SUFFIX)
                    with open(path, "wb") as f:
                        f.write(self.archive.files[f"{self.top}/{name}{PROGRAM_SUFFIX}"])
                    os.chmod(path, 0o755)
                    result = subprocess.run([*TOOL_RUNNER, path, *arguments], capture_output=True,
                                            text=True, cwd=folder)
                    self.assertIn(usage, result.stdout + result.stderr)
                    self.assertEqual(result.returncode, exit_code, result.stderr)


if __name__ == "__main__":
    unittest.main()
