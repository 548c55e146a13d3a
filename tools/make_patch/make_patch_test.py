"""make_patch as a patch author runs it: OLD and NEW game folders made here (files in mixed
case, nested folders, ZIP archives from Python's zipfile and Info-ZIP's zip), each change made
into a patch, which make_patch verifies; then the Linux edition it wrote installs the patch into
a copy of OLD, and the result is compared with NEW here, with Python's zipfile.

Paths come from the environment (set by CTest): MAKE_PATCH, BUILD_PACKAGE, INSTALLER,
PE_FIXTURES, SOURCE_ROOT. With TOOL_RUNNER (a command prefix, scripts/wine-run) the same table
runs the Windows build of make_patch and build_package behind it; that make_patch is given the
Linux edition INSTALLER to carry, since none is built beside it.
"""
import os
import random
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

INSTALLER = os.environ["INSTALLER"]
TOOL_RUNNER = shlex.split(os.environ.get("TOOL_RUNNER", ""))
WINDOWS_TOOLS = bool(TOOL_RUNNER)
# The commands, as lists to start a command line with.
MAKE_PATCH = [*TOOL_RUNNER, os.environ["MAKE_PATCH"]] + (["--linux-installer", INSTALLER] if WINDOWS_TOOLS else [])
BUILD_PACKAGE = [*TOOL_RUNNER, os.environ["BUILD_PACKAGE"]]
# How make_patch names SIGINT and ends on it: by the signal on Linux; on Windows, where Wine
# delivers SIGINT as Ctrl-C, with STATUS_CONTROL_C_EXIT, whose low byte a Linux parent sees.
STOPPED_BY_SIGINT = ("Ctrl-C", 0xC000013A & 0xFF) if WINDOWS_TOOLS else ("SIGINT", -signal.SIGINT)
# Rows that Wine cannot stage for the Windows build, and why.
WINE_CANNOT = {
    "a link to nothing": "Wine lists no Unix link that leads nowhere",
    "another user": "Wine runs as the owner of its prefix only, so permissions cannot stop it",
    "a full tmpfs": "Wine reports a folder it cannot make on a full tmpfs as one that exists",
} if WINDOWS_TOOLS else {}


def unless_wine_cannot(test, case):
    """Skips the current row when Wine cannot stage `case` (a key of WINE_CANNOT)."""
    if case in WINE_CANNOT:
        test.skipTest(WINE_CANNOT[case])
WINDOWS_FIXTURE = os.path.join(os.environ["PE_FIXTURES"], "pe_fixture_x86_64.exe")
sys.path.insert(0, os.path.join(os.environ["SOURCE_ROOT"], "tests", "pe_format"))
import check_pe  # noqa: E402
from resource_ids import PATCHDATA  # noqa: E402  (beside check_pe on its path)

SUCCESS = "Update installed successfully!"
MEMBER_DIFFERENCE_LIMIT = 16 << 20  # package/difference_format.h
CORRUPTED = "File is corrupted! Update impossible."

# The game both folders start from. Archives: (made by, [(member, content, method)]).
FILES = {
    "zorva.exe": b"game 1.4",
    "Data/Game.ini": b"[game]\r\nversion=14\r\n",
    "Readme.TXT": b"readme 1.4",
    "bin/Helper.dll": b"helper",
    "Data/Deep/Nested/Level.dat": b"level",
    "curver.txt": b"14\nonline",
}
DEFLATED, STORED, BZIP2 = zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED, zipfile.ZIP_BZIP2


def data(seed, size=2000):
    """Bytes that barely compress, like the textures and sounds of a game: an archive of them is
    larger than a change to a few of its members."""
    return random.Random(seed).randbytes(size)


ARCHIVES = {
    "Data/Textures.zip": ("python", [("Stone.dds", data("stone"), DEFLATED),
                                     ("grass.dds", data("grass"), DEFLATED),
                                     ("dir/Moss.dds", data("moss"), STORED),
                                     ("old.dds", data("old"), DEFLATED)]),
    "Data/Sounds.zip": ("info-zip", [("Wind.ogg", data("wind"), DEFLATED),
                                     ("step.ogg", data("step"), DEFLATED)]),
}


def write(path, data):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def make_archive(path, made_by, members, zip64=False):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if made_by == "python":
        with zipfile.ZipFile(path, "w") as archive:
            for name, content, method in members:
                archive.writestr(zipfile.ZipInfo(name, (2024, 1, 2, 3, 4, 6)), content, method)
        return
    # Info-ZIP's zip takes members from files; one call per method.
    with tempfile.TemporaryDirectory() as staging:
        for name, content, method in members:
            write(os.path.join(staging, name), content)
            flags = {DEFLATED: ["-Z", "deflate"], STORED: ["-Z", "store"], BZIP2: ["-Z", "bzip2"]}[method]
            subprocess.run(["zip", "-q"] + flags + (["-fz"] if zip64 else []) +
                           [os.path.abspath(path), name], cwd=staging, check=True)


def make_game(root, files, archives):
    for name, content in files.items():
        write(os.path.join(root, name), content)
    for name, (made_by, members, *options) in archives.items():
        make_archive(os.path.join(root, name), made_by, members, *options)


def tree(root):
    """Files by lower-cased relative name, as Windows matches them."""
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            found[os.path.relpath(path, root).lower()] = path
    return found


def members(path):
    with zipfile.ZipFile(path) as archive:
        assert archive.testzip() is None, f"{path}: a member fails its CRC"
        found = {}
        for info in archive.infolist():
            assert info.filename.lower() not in found, f"{path}: two members {info.filename}"
            found[info.filename.lower()] = archive.read(info)
        return found


def read(path):
    with open(path, "rb") as f:
        return f.read()


def author_path(path):
    """`path` as an author writes it for the tool: on Windows with a drive letter and
    backslashes (Wine's Z: is the root of the Linux file system)."""
    return "Z:" + path.replace("/", "\\") if WINDOWS_TOOLS else path


def runnable(installer):
    """The Linux edition written by make_patch: Windows has no executable mode to give it, so
    behind TOOL_RUNNER it is made executable here, as an author does with a copy."""
    if WINDOWS_TOOLS:
        os.chmod(installer, 0o755)
    return installer


def attached_package(installer):
    """The package's bytes in the Linux edition's table and their offset."""
    data = read(installer)
    table_start, directory, count, _ = struct.unpack_from("<QQII", data, len(data) - 32)
    at = directory
    for _ in range(count):
        resource_id, size, offset, type_length = struct.unpack_from("<IIQH", data, at)
        kind = data[at + 18:at + 18 + type_length]
        at += 18 + type_length
        if (kind.decode(), resource_id) == PATCHDATA:
            return data[offset:offset + size], offset
    raise AssertionError("no %s %d attached" % PATCHDATA)


class Patch:
    """One OLD and NEW pair in a temporary folder, made into a patch by make_patch."""

    def __init__(self, test, files, archives, new_files, new_archives):
        self.test = test
        self.root = tempfile.mkdtemp(prefix="make-patch-")
        test.addCleanup(shutil.rmtree, self.root, True)
        self.old, self.new = os.path.join(self.root, "OLD"), os.path.join(self.root, "NEW")
        self.output = os.path.join(self.root, "patch")
        make_game(self.old, files, archives)
        make_game(self.new, new_files, new_archives)

    def make(self, *options):
        return subprocess.run([*MAKE_PATCH, "-o", self.output, "--windows-installer", WINDOWS_FIXTURE,
                               *options, self.old, self.new], capture_output=True, text=True,
                              # A guard against a hang only: pricing differences of megabytes takes
                              # minutes under the sanitizers, many more on a machine that runs two
                              # such tables and an emulated machine at once.
                              timeout=1200)

    def install(self, installer=None, answers=b""):
        """Installs into a copy of OLD with the Linux edition, answering its questions from
        `answers`; returns the copy and the run."""
        game = os.path.join(self.root, "installed")
        shutil.rmtree(game, ignore_errors=True)
        shutil.copytree(self.old, game)
        run = subprocess.run([installer or runnable(os.path.join(self.output, "patch_installer"))], cwd=game,
                             input=answers.decode(), capture_output=True, text=True, timeout=60,
                             env=dict(os.environ, HOME=self.root, WINEPREFIX=os.path.join(self.root, "none")))
        return game, run

    def reinstall(self, game, answers=b"y\n"):
        """Runs the Linux edition it wrote again in `game`, answering the reinstall question."""
        return subprocess.run([runnable(os.path.join(self.output, "patch_installer"))], cwd=game, input=answers.decode(),
                              capture_output=True, text=True, timeout=60,
                              env=dict(os.environ, HOME=self.root, WINEPREFIX=os.path.join(self.root, "none")))

    def assert_equals_new(self, installed, old_tag="online"):
        got, want = tree(installed), tree(self.new)
        stamp = read(got.pop("curver.txt")).split()
        want.pop("curver.txt", None)
        self.test.assertEqual(sorted(got), sorted(want))
        for name, path in want.items():
            if read(got[name]) != read(path):
                self.test.assertTrue(name.endswith(".zip"), f"{name} differs")
                self.test.assertEqual(members(got[name]), members(path), name)
        return stamp


class ChangesBecomePatches(unittest.TestCase):
    """A table of changes from OLD to NEW: each verified by make_patch, carried as the manifest
    shows, installed by the Linux edition, and equal to NEW afterwards."""

    def run_row(self, change, expected, options=(), files=None, archives=None, stamp=b"15", answers=b"",
                reinstalls=0):
        files = dict(files or FILES)
        archives = dict(archives or ARCHIVES)
        new_files = dict(files, **{"curver.txt": b"15\nonline"})
        new_archives = {name: (made_by, list(members_), *rest)
                        for name, (made_by, members_, *rest) in archives.items()}
        change(new_files, new_archives)
        patch = Patch(self, files, archives, new_files, new_archives)
        made = patch.make(*options)
        self.assertEqual(made.returncode, 0, made.stderr)
        self.assertIn("verified: installing into a copy of OLD gives NEW", made.stdout)
        manifest = read(os.path.join(patch.output, "patch.manifest")).decode("latin-1")
        for text in expected:
            self.assertIn(text, manifest + made.stdout)

        # The manifest rebuilds the same package; both installers carry it.
        package = read(os.path.join(patch.output, "patch.pkg"))
        rebuilt = os.path.join(patch.root, "rebuilt.pkg")
        subprocess.run([*BUILD_PACKAGE, os.path.join(patch.output, "patch.manifest"), rebuilt],
                       check=True, stdout=subprocess.DEVNULL)
        self.assertEqual(read(rebuilt), package)
        self.assertEqual(attached_package(os.path.join(patch.output, "patch_installer"))[0], package)
        windows = check_pe.Image(read(os.path.join(patch.output, "patch_installer.exe")))
        self.assertEqual(check_pe.resources(windows)[PATCHDATA], package)

        installed, run = patch.install(answers=answers)
        self.assertEqual((run.returncode, run.stdout.splitlines()[-1:]), (0, [SUCCESS]), run.stderr)
        self.assertEqual(patch.assert_equals_new(installed), [stamp, b"online"])
        for _ in range(reinstalls):
            run = patch.reinstall(installed)
            self.assertEqual((run.returncode, run.stdout.splitlines()[-1:]), (0, [SUCCESS]), run.stderr)
            self.assertEqual(patch.assert_equals_new(installed), [stamp, b"online"])
        return patch

    def test_whole_files(self):
        rows = {
            "added in a new nested folder": (lambda f, a: f.update({"Data/Maps/Harbour.map": b"map"}),
                                             ["file Data\\Maps\\Harbour.map = files/Data/Maps/Harbour.map"]),
            "changed, in mixed case": (lambda f, a: f.update({"Readme.TXT": b"readme 1.5"}),
                                       ["file Readme.TXT = ", "1 changed"]),
            "deleted": (lambda f, a: f.pop("bin/Helper.dll"), ["delete bin\\Helper.dll", "1 deleted"]),
            "deleted deep down": (lambda f, a: f.pop("Data/Deep/Nested/Level.dat"),
                                  ["delete Data\\Deep\\Nested\\Level.dat"]),
            "archive added": (lambda f, a: a.update({"Data/Music.zip": ("python", [("song.ogg", b"la", DEFLATED)])}),
                              ["file Data\\Music.zip = "]),
            "archive deleted": (lambda f, a: a.pop("Data/Sounds.zip"), ["delete Data\\Sounds.zip"]),
        }
        for name, (change, expected) in rows.items():
            with self.subTest(name):
                self.run_row(change, expected)

    def test_archive_members(self):
        def textures(change):
            def apply(files, archives):
                made_by, members_ = archives["Data/Textures.zip"]
                archives["Data/Textures.zip"] = (made_by, change(list(members_)))
            return apply

        def sounds(change):
            def apply(files, archives):
                made_by, members_ = archives["Data/Sounds.zip"]
                archives["Data/Sounds.zip"] = (made_by, change(list(members_)))
            return apply

        rows = {
            # Carried lower-cased, as the installer names the members it copies.
            "member added": (textures(lambda m: m + [("Rain.dds", data("rain", 300), DEFLATED)]),
                             ["member rain.dds = ", "members 1 added, 0 changed, 0 deleted, 4 copied"]),
            # The old name has capitals: the replacement must match it lower-cased.
            "member changed": (textures(lambda m: [("Stone.dds", data("sharper stone", 300), DEFLATED)] + m[1:]),
                               ["member stone.dds = ", "0 added, 1 changed, 0 deleted, 3 copied"]),
            "member deleted": (textures(lambda m: m[:3]), ["delete-member old.dds", "1 deleted"]),
            # Nothing else changes, so the patch carries nothing but the version.
            "member renamed in case only": (textures(lambda m: [("STONE.DDS",) + m[0][1:]] + m[1:]),
                                            ["Data\\Textures.zip: left as it is"], ["--allow-empty"]),
            "members in another order": (textures(lambda m: m[::-1]), ["left as it is"], ["--allow-empty"]),
            "member of an Info-ZIP archive changed": (
                sounds(lambda m: [("Wind.ogg", data("storm", 300), DEFLATED)] + m[1:]), ["member wind.ogg = "]),
        }
        for name, (change, expected, *options) in rows.items():
            with self.subTest(name):
                self.run_row(change, expected, *options)

    def test_reinstalls_over_capitals_in_member_names(self):
        # Each installed once and reinstalled twice; members() refuses two names that are one
        # once lower-cased, which is how a reinstall would double a member.
        def textures(change):
            def apply(files, archives):
                made_by, members_ = archives["Data/Textures.zip"]
                archives["Data/Textures.zip"] = (made_by, change(list(members_)))
            return apply

        rain = ("Dir/Rain.DDS", data("rain", 300), DEFLATED)
        stone = ("STONE.dds", data("sharper stone", 300), DEFLATED)
        rows = {
            "added": (textures(lambda m: m + [rain]), ["member dir/rain.dds = "]),
            "changed, renamed in case": (textures(lambda m: [stone] + m[1:]), ["member stone.dds = "]),
            "deleted": (textures(lambda m: m[:2] + m[3:]), ["delete-member dir/moss.dds"]),
            "added, changed and deleted": (textures(lambda m: [stone, m[1], m[3], rain]),
                                           ["members 1 added, 1 changed, 1 deleted, 2 copied"]),
        }
        for name, (change, expected) in rows.items():
            with self.subTest(name):
                self.run_row(change, expected, reinstalls=2)

    def test_archives_shipped_whole(self):
        def with_sounds(members_, **options):
            return dict(ARCHIVES, **{"Data/Sounds.zip": ("info-zip", members_, *options.values())})

        bzip2 = with_sounds([("Wind.ogg", b"wind " * 400, BZIP2), ("step.ogg", data("step"), DEFLATED)])
        zip64 = with_sounds(ARCHIVES["Data/Sounds.zip"][1], zip64=True)
        twins = dict(ARCHIVES, **{"Data/Twins.zip": ("python", [("A.txt", data("a"), DEFLATED),
                                                                 ("a.txt", data("b"), DEFLATED)])})
        change_step = lambda f, a: a.update({"Data/Sounds.zip": (
            a["Data/Sounds.zip"][0], [a["Data/Sounds.zip"][1][0], ("step.ogg", data("steps", 300), DEFLATED)],
            *a["Data/Sounds.zip"][2:])})
        rows = {
            "an old bzip2 member": (bzip2, change_step,
                                    ['Data\\Sounds.zip: shipped whole, because old member "Wind.ogg" is compressed with bzip2']),
            "Zip64": (zip64, change_step, ["Data\\Sounds.zip: shipped whole, because the old archive uses Zip64"]),
            "two names equal once lower-cased": (
                twins, lambda f, a: a.update({"Data/Twins.zip": ("python", a["Data/Twins.zip"][1] + [("c.txt", b"c", DEFLATED)])}),
                ['holds both "A.txt" and "a.txt"']),
            # A Windows reinstall would lower-case its name by the player's code page.
            "a new member named beyond ASCII": (
                ARCHIVES, lambda f, a: a.update({"Data/Sounds.zip": (
                    "python", a["Data/Sounds.zip"][1] + [("Über.ogg", b"u", DEFLATED)])}),
                ['Data\\Sounds.zip: shipped whole, because member "Über.ogg" has a name with bytes above 0x7F']),
        }
        for name, (archives, change, expected) in rows.items():
            with self.subTest(name):
                self.run_row(change, expected, archives=archives)

    def test_route_by_packed_size(self):
        def every_member(content):
            return lambda f, a: a.update({"Data/Textures.zip": ("python", [
                (name, content, DEFLATED) for name, _, _ in a["Data/Textures.zip"][1]])})

        # Text that shrinks far under LZMA, in an archive far smaller than its member contents.
        text = every_member(b"compresses well " * 500)
        # Calls whose relative targets the x86 filter turns into distinct addresses: packed as
        # members they stop repeating, while deflate has folded them inside the archive already.
        calls = every_member(b"\xe8\0\0\0\0" * 20000)
        rows = {
            "members win over a smaller whole archive": (text, (), ["member stone.dds = ", "bytes by members, "]),
            "the whole archive wins": (calls, (), ["Data\\Textures.zip: shipped whole, because it packs smaller whole"]),
            "whole when forced": (text, ("--archive-route", "whole"), ["--archive-route whole asks so (packed: "]),
            "members when forced": (calls, ("--archive-route", "members"), ["member stone.dds = "]),
        }
        for name, (change, options, expected) in rows.items():
            with self.subTest(name):
                self.run_row(change, expected, options=options)

    def test_contents_larger_than_any_buffer_go_through_whole(self):
        # Several times the 1 MiB pieces that contents are read, compared, inflated and packed
        # in: a file added, a file changed (of the same size, compared piece by piece), and a
        # member changed, each made of parts that pack and parts that do not.
        def large(seed, pieces):
            rng = random.Random(seed)
            return b"".join(rng.randbytes(300_000) + b"line %02d\n" % rng.randrange(99) * 30_000 for _ in range(pieces))

        def change(files, archives):
            files.update({"Data/Large.pak": large("added", 6), "bin/Helper.dll": large("changed", 3)})
            archives["Data/Textures.zip"] = ("python", [("Stone.dds", large("member", 4), DEFLATED)] +
                                             archives["Data/Textures.zip"][1][1:])

        files = dict(FILES, **{"bin/Helper.dll": large("old helper", 3)})
        self.run_row(change, ["file Data\\Large.pak = ", "file bin\\Helper.dll = ", "member stone.dds = "],
                     options=["--archive-route", "members"], files=files)

    def test_differences(self):
        # A program of barely compressible bytes with a few bytes changed and a few inserted:
        # whole it packs to about its size, as a difference to a few dozen bytes.
        program = data("program", 60_000)
        patched = program[:1000] + b"PATCHED" + program[1007:30_000] + b"inserted" + program[30_000:]
        stone = ARCHIVES["Data/Textures.zip"][1][0][2:]
        stone_content = ARCHIVES["Data/Textures.zip"][1][0][1]
        files = dict(FILES, **{"bin/Game.dll": program})
        large = (MEMBER_DIFFERENCE_LIMIT + 1) * b"\x01"  # deflates to almost nothing

        def program_and_stone(files_, archives):
            files_["bin/Game.dll"] = patched
            made_by, members_ = archives["Data/Textures.zip"]
            archives["Data/Textures.zip"] = (made_by, [("Stone.dds", stone_content[:500] + b"moss" + stone_content[504:],
                                                        *stone)] + members_[1:])

        def readme(files_, archives):
            files_["Readme.TXT"] = b"readme 1.5"

        def large_member(files_, archives):
            made_by, members_ = archives["Data/Textures.zip"]
            archives["Data/Textures.zip"] = (made_by, members_[:-1] + [("large.bin", large[:-1] + b"\x02", DEFLATED)])

        with_large = dict(ARCHIVES, **{"Data/Textures.zip": ("python", ARCHIVES["Data/Textures.zip"][1] +
                                                              [("large.bin", large, DEFLATED)])})
        rows = {
            "a changed file and a changed member go as differences": (
                program_and_stone, (), None,
                ["source-version 14\n", "file-difference 60000 ", " bin\\Game.dll = differences/bin/Game.dll",
                 "member-difference 2000 ", " stone.dds = differences/Data/Textures.zip/stone.dds",
                 "differences: 1 files and 1 members", "bin\\Game.dll: as a difference (packed: ",
                 "Data\\Textures.zip: member stone.dds: as a difference (packed: "], True),
            "whole where the difference packs larger": (
                readme, (), None, ["file Readme.TXT = ", "Readme.TXT: whole (packed: "], False),
            "differences forced where whole packs smaller": (
                readme, ("--differences", "always"), None,
                ["file-difference 10 ", " Readme.TXT = differences/Readme.TXT", "Readme.TXT: as a difference"], True),
            "none asked for": (program_and_stone, ("--no-differences",), None,
                               ["file bin\\Game.dll = files/bin/Game.dll", "member stone.dds = members/"], False),
            "a member over the limit goes whole": (
                large_member, ("--differences", "always", "--archive-route", "members"), with_large,
                ["member large.bin = members/", "member large.bin: whole, larger than the 16 MiB"], False),
        }
        packages = {}
        for name, (change, options, archives, expected, with_differences) in rows.items():
            with self.subTest(name):
                patch = self.run_row(change, expected, options=options, files=files, archives=archives)
                package = read(os.path.join(patch.output, "patch.pkg"))
                # The header's first byte: the x86 filter, and the differences bit exactly when
                # the payload carries one.
                self.assertEqual(package[0], 3 if with_differences else 1)
                manifest = read(os.path.join(patch.output, "patch.manifest")).decode("latin-1")
                self.assertEqual("source-version" in manifest, with_differences)
                packages[name] = len(package)
        self.assertLess(packages["a changed file and a changed member go as differences"] * 10,
                        packages["none asked for"])

    def test_version_from_the_option_or_not_newer_when_asked(self):
        no_stamp = lambda f, a: f.pop("curver.txt")
        self.run_row(no_stamp, ["version 20"], options=["--version", "20", "--allow-empty"], stamp=b"20")
        same = lambda f, a: f.update({"curver.txt": b"14\r\n", "Readme.TXT": b"readme 1.5"})
        self.run_row(same, ["version 14"], options=["--allow-not-newer"], stamp=b"14", answers=b"y\n")

    def test_a_flipped_byte_of_the_package_is_refused(self):
        patch = self.run_row(lambda f, a: f.update({"Readme.TXT": b"readme 1.5"}), [])
        installer = os.path.join(patch.output, "patch_installer")
        package, offset = attached_package(installer)
        flipped = bytearray(read(installer))
        flipped[offset + len(package) // 2] ^= 0x01
        damaged = os.path.join(patch.root, "damaged_installer")
        write(damaged, flipped)
        os.chmod(damaged, 0o755)
        installed, run = patch.install(damaged)
        self.assertEqual(run.returncode, 3)  # a refusal, the error shown
        self.assertIn(CORRUPTED, run.stderr)
        self.assertEqual(read(os.path.join(installed, "Readme.TXT")), b"readme 1.4")


class BadInput(unittest.TestCase):
    """Input make_patch refuses: a clear message, a non-zero exit, and nothing written."""

    def refused(self, prepare, expected, folders=None, options=()):
        root = tempfile.mkdtemp(prefix="make-patch-")
        self.addCleanup(shutil.rmtree, root, True)
        old, new = os.path.join(root, "OLD"), os.path.join(root, "NEW")
        make_game(old, FILES, ARCHIVES)
        make_game(new, dict(FILES, **{"curver.txt": b"15"}), ARCHIVES)
        prepare(old, new)
        output = os.path.join(root, "patch")
        old, new = (folders(old, new) if folders else (old, new))
        run = subprocess.run([*MAKE_PATCH, "-o", output, *options, old, new], capture_output=True, text=True,
                             timeout=120)
        self.assertEqual(run.returncode, 1, run.stdout)
        self.assertIn(expected, run.stderr)
        self.assertIn("nothing written", run.stderr)
        self.assertFalse(os.path.exists(output))
        self.assertEqual(sorted(os.listdir(root)), ["NEW", "OLD"])
        return run

    def test_refusals(self):
        def damaged(old, new):
            data = read(os.path.join(new, "Data/Textures.zip"))
            write(os.path.join(new, "Data/Textures.zip"), data[:len(data) // 2])

        def new_member(name):
            def prepare(old, new):
                make_archive(os.path.join(new, "Data/Textures.zip"), "python",
                             ARCHIVES["Data/Textures.zip"][1] + [(name.replace("\0", "X"), b"x", DEFLATED)])
                if "\0" in name:  # zipfile cuts names at 0x00: the byte goes in afterwards.
                    data = read(os.path.join(new, "Data/Textures.zip"))
                    write(os.path.join(new, "Data/Textures.zip"),
                          data.replace(name.replace("\0", "X").encode(), name.encode()))
            return prepare

        def sparse(*names):
            def prepare(old, new):
                for name, size in names:
                    with open(os.path.join(new, name), "wb") as f:
                        f.truncate(size)
            return prepare

        nothing = lambda old, new: None
        rows = {
            "OLD missing": (nothing, "OLD folder", lambda o, n: (o + "-missing", n)),
            "NEW missing": (nothing, "NEW folder", lambda o, n: (o, n + "-missing")),
            "the same folder": (nothing, "OLD and NEW are the same folder", lambda o, n: (o, o)),
            "NEW inside OLD": (nothing, "NEW lies inside OLD", lambda o, n: (o, os.path.join(o, "Data"))),
            "an unreadable file": (lambda o, n: os.symlink("nowhere", os.path.join(n, "broken.dat")),
                                   'cannot read "broken.dat": a link to nothing', None),
            "a damaged archive": (damaged, "NEW's archive \"Data\\Textures.zip\" is damaged: ", None),
            "an empty member name": (new_member(""), "new member has an empty name", None),
            "a member name with 0x00": (new_member("bad\0name.dds"), "holds a 0x00 byte", None),
            "a version not newer": (lambda o, n: write(os.path.join(n, "curver.txt"), b"14"),
                                    "the package version 14 is not newer than OLD's 14", None),
            "a new file named beyond ASCII": (lambda o, n: write(os.path.join(n, "Data", "Über.txt"), b"u"),
                                              'NEW\'s file "Data\\Über.txt" has a name with bytes above 0x7F', None),
            "a deleted file named beyond ASCII": (lambda o, n: write(os.path.join(o, "Ärger.txt"), b"a"),
                                                  'OLD\'s file "Ärger.txt" has a name with bytes above 0x7F', None),
            "no version": (lambda o, n: os.remove(os.path.join(n, "curver.txt")), "--version N", None),
            "a file of 4 GiB": (sparse(("huge.bin", 1 << 32)), "has 4 GiB or more", None),
            "a payload over 4 GiB": (sparse(("big1.bin", 3 << 30), ("big2.bin", 3 << 30)),
                                     "the package format carries less than 4 GiB", None),
        }
        for name, (prepare, expected, folders) in rows.items():
            with self.subTest(name):
                if name == "an unreadable file":
                    unless_wine_cannot(self, "a link to nothing")
                self.refused(prepare, expected, folders)

    def test_a_windows_installer_that_cannot_carry_the_package(self):
        not_an_executable = os.path.join(os.path.dirname(os.path.abspath(__file__)), "make_patch_test.py")
        self.refused(lambda old, new: None, "the Windows installer cannot carry the package: not a Windows executable",
                     options=["--windows-installer", not_an_executable])

    def test_a_difference_after_installing_fails_with_the_list(self):
        # A surviving member whose name holds 0x00: the installer copies it under the name cut
        # there, which the verification notices.
        def prepare(old, new):
            members_ = ARCHIVES["Data/Textures.zip"][1]
            for folder, kept in ((old, members_), (new, members_[:3])):
                path = os.path.join(folder, "Data/Textures.zip")
                make_archive(path, "python", kept + [("cutXname.dds", b"c", DEFLATED)])
                write(path, read(path).replace(b"cutXname.dds", b"cut\0name.dds"))
        run = self.refused(prepare, "the package does not give NEW")
        self.assertIn('Data\\Textures.zip: member "cut', run.stderr)
        self.assertIn("is left over", run.stderr)


def snapshot(root):
    """Every folder and file under `root`, files with their bytes, as relative paths."""
    found = {}
    for folder, folders, names in os.walk(root):
        for name in folders:
            found[os.path.relpath(os.path.join(folder, name), root) + "/"] = None
        for name in names:
            path = os.path.join(folder, name)
            found[os.path.relpath(path, root)] = read(path) if os.access(path, os.R_OK) else "unreadable"
    return found


def unprivileged():
    """The command prefix that drops root, whom permissions do not stop."""
    return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if os.geteuid() == 0 else []


class AuthorsMistakes(unittest.TestCase):
    """Mistakes a patch author makes: each gets its message, nothing of the author's is touched,
    and no folder of make_patch's stays behind."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="make-patch-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.addCleanup(lambda: subprocess.run(["chmod", "-R", "u+rwX", self.root], stderr=subprocess.DEVNULL))
        os.chmod(self.root, 0o777)  # writable when make_patch runs without root's rights
        self.old, self.new = os.path.join(self.root, "OLD"), os.path.join(self.root, "NEW")
        make_game(self.old, FILES, ARCHIVES)
        make_game(self.new, dict(FILES, **{"curver.txt": b"15", "Readme.TXT": b"readme 1.5"}), ARCHIVES)

    def make(self, old, new, output, prefix=(), wait=True):
        command = [*prefix, *MAKE_PATCH, "-o", output, "--windows-installer", WINDOWS_FIXTURE, old, new]
        if not wait:
            return subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        return subprocess.run(command, capture_output=True, text=True, timeout=120)

    def full_disk(self):
        """A 256 KiB file system for the output, where NEW adds 1 MiB."""
        if os.geteuid() != 0:
            self.skipTest("mounting a small file system needs root")
        small = os.path.join(self.root, "small")
        os.mkdir(small)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", small], check=True)
        self.addCleanup(subprocess.run, ["umount", small])
        write(os.path.join(self.new, "Data", "Big.dat"), data("big", 1 << 20))
        return os.path.join(small, "patch")

    def test_refusals(self):
        swapped = lambda: (self.new, self.old, None, ())
        equal = lambda: (shutil.rmtree(self.new), shutil.copytree(self.old, self.new),
                         write(os.path.join(self.new, "curver.txt"), b"15")) and None or (self.old, self.new, None, ())
        unreadable_file = lambda: (os.chmod(os.path.join(self.old, "bin", "Helper.dll"), 0),
                                   (self.old, self.new, None, unprivileged()))[1]
        unreadable_folder = lambda: (os.chmod(os.path.join(self.new, "Data", "Deep"), 0),
                                     (self.old, self.new, None, unprivileged()))[1]
        full_disk = lambda: (self.old, self.new, self.full_disk(), ())
        rows = {
            "OLD and NEW swapped": (swapped, "OLD is the newer one: are OLD and NEW swapped?"),
            "NEW equal to OLD": (equal, "nothing to patch: NEW's files equal OLD's"),
            "an unreadable file": (unreadable_file, 'OLD: cannot read "bin/Helper.dll": Permission denied'),
            "an unreadable folder": (unreadable_folder, 'NEW: cannot list the folder "Data/Deep": Permission denied'),
            "a full disk": (full_disk, "small is full: "),
        }
        staged_by = {"an unreadable file": "another user", "an unreadable folder": "another user",
                     "a full disk": "a full tmpfs"}
        for name, (prepare, expected) in rows.items():
            with self.subTest(name):
                unless_wine_cannot(self, staged_by.get(name))
                self.setUp()
                old, new, output, prefix = prepare()
                output = output or os.path.join(self.root, "patch")
                before = snapshot(self.root)
                run = self.make(old, new, output, prefix)
                self.assertEqual(run.returncode, 1, run.stdout)
                self.assertIn(expected, run.stderr)
                self.assertIn("nothing written", run.stderr)
                self.assertEqual(snapshot(self.root), before)

    def test_folders_named_as_make_patch_once_named_its_own(self):
        # It once removed OUT.making and OUT.previous before writing.
        rows = {
            "NEW named OUT.making": ("patch.making", "NEW"),
            "OLD named OUT.previous": ("patch.previous", "OLD"),
        }
        for name, (folder, which) in rows.items():
            with self.subTest(name):
                self.setUp()
                moved = os.path.join(self.root, folder)
                os.rename(self.new if which == "NEW" else self.old, moved)
                old, new = (self.old, moved) if which == "NEW" else (moved, self.new)
                before = snapshot(self.root)
                run = self.make(old, new, os.path.join(self.root, "patch"))
                self.assertEqual(run.returncode, 0, run.stderr)
                after = snapshot(self.root)
                self.assertEqual({k: v for k, v in after.items() if not k.startswith("patch/")}, before)

    def test_an_earlier_patch_is_replaced_whole(self):
        output = os.path.join(self.root, "patch") + os.sep  # a trailing separator names the same folder
        for _ in range(2):
            run = self.make(self.old, self.new, output)
            self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(sorted(os.listdir(self.root)), ["NEW", "OLD", "patch"])
        self.assertEqual(sorted(os.listdir(output)), ["files", "patch.manifest", "patch.pkg", "patch_installer",
                                                      "patch_installer.exe"])

    def test_ctrl_c_during_verification_removes_the_scratch_folder(self):
        # Zeros pack fast, and installing them twice keeps the verification busy for a while.
        write(os.path.join(self.new, "Data", "Zeros.dat"), bytes(256 << 20))
        before = snapshot(self.root)
        process = self.make(self.old, self.new, os.path.join(self.root, "patch"), wait=False)
        verifying = None
        while process.poll() is None and not verifying:
            verifying = [name for name in os.listdir(self.root)
                         if name.startswith(".patch.make_patch-") and
                         os.path.exists(os.path.join(self.root, name, "game", "Data", "Zeros.dat.updtmp"))]
        process.send_signal(signal.SIGINT)
        _, stderr = process.communicate(timeout=60)
        self.assertTrue(verifying, "make_patch ended before its verification was seen")
        name, returncode = STOPPED_BY_SIGINT
        self.assertEqual(process.returncode, returncode, stderr)
        self.assertIn("stopped by " + name, stderr)
        self.assertEqual(snapshot(self.root), before)


class AuthorsPaths(unittest.TestCase):
    """Paths as authors give them: deeper than the 260 characters of Windows' classic calls,
    and for the Windows build with a drive letter and backslashes."""

    def test_folders_deeper_than_260_characters(self):
        root = tempfile.mkdtemp(prefix="make-patch-")
        self.addCleanup(shutil.rmtree, root, True)
        deep = os.path.join(root, *[f"a folder of the author's, number {i}" for i in range(8)])
        old, new, output = (os.path.join(deep, name) for name in ("OLD", "NEW", "patch"))
        make_game(old, FILES, ARCHIVES)
        make_game(new, dict(FILES, **{"curver.txt": b"15", "Data/Deep/Nested/Level.dat": b"level 1.5"}), ARCHIVES)
        self.assertGreater(len(os.path.join(new, "Data", "Deep", "Nested", "Level.dat")), 300)
        run = subprocess.run([*MAKE_PATCH, "-o", author_path(output), "--windows-installer", WINDOWS_FIXTURE,
                              author_path(old), author_path(new)], capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("verified: installing into a copy of OLD gives NEW", run.stdout)
        self.assertIn("file Data\\Deep\\Nested\\Level.dat = ", read(os.path.join(output, "patch.manifest")).decode())
        self.assertEqual(sorted(os.listdir(deep)), ["NEW", "OLD", "patch"])
        self.assertEqual(sorted(os.listdir(output)), ["files", "patch.manifest", "patch.pkg", "patch_installer",
                                                      "patch_installer.exe"])


class DemoPatch(unittest.TestCase):
    def test_the_committed_demo_patch_is_what_make_patch_makes_of_the_demo_folders(self):
        demo = os.path.join(os.environ["SOURCE_ROOT"], "resources", "demo")
        with tempfile.TemporaryDirectory() as root:
            for version in ("old", "new"):
                subprocess.run([sys.executable, os.path.join(demo, "make_game.py"), version,
                                os.path.join(root, version)], check=True)
            output = os.path.join(root, "patch")
            made = subprocess.run([*MAKE_PATCH, "-o", output, os.path.join(root, "old"),
                                   os.path.join(root, "new")], capture_output=True, text=True)
            self.assertEqual(made.returncode, 0, made.stderr)
            stale = "resources/demo is stale: run resources/demo/make_demo_pkg.sh"
            self.assertEqual(read(os.path.join(output, "patch.pkg")), read(os.path.join(demo, "demo.pkg")), stale)
            # The committed package was made before differences existed: without them, make_patch
            # still makes it byte for byte.
            without = os.path.join(root, "without differences")
            made = subprocess.run([*MAKE_PATCH, "-o", without, "--no-differences", os.path.join(root, "old"),
                                   os.path.join(root, "new")], capture_output=True, text=True)
            self.assertEqual(made.returncode, 0, made.stderr)
            self.assertEqual(read(os.path.join(without, "patch.pkg")), read(os.path.join(demo, "demo.pkg")))
            made_sources = {name: read(path) for name, path in tree(output).items()
                            if name.startswith(("files", "members"))}
            committed = {name: read(path) for name, path in tree(os.path.join(demo, "patch")).items()}
            made_sources["demo.manifest"] = read(os.path.join(output, "patch.manifest"))
            self.assertEqual(made_sources, committed, stale)


if __name__ == "__main__":
    unittest.main()
