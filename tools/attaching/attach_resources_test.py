"""attach_resources on Windows executables built with MinGW (tools/tests.cmake): the rewritten
file read by independent readers, binutils' objdump and the PE reader of
tests/pe_format/check_pe.py. The PE32 one is stripped like the product (base relocations behind
the resources); the PE32+ one has debug sections and a symbol table behind them, all moved.

Paths come from the environment (set by CTest): ATTACH_RESOURCES, PE_FIXTURES, SOURCE_ROOT. With
TOOL_RUNNER (a command prefix, scripts/wine-run) the same table runs the Windows build of
attach_resources behind it.
"""
import os
import random
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

# The command, as a list to start a command line with.
TOOL_RUNNER = shlex.split(os.environ.get("TOOL_RUNNER", ""))
ATTACH_RESOURCES = [*TOOL_RUNNER, os.environ["ATTACH_RESOURCES"]]
PE_FIXTURES = os.environ["PE_FIXTURES"]
sys.path.insert(0, os.path.join(os.environ["SOURCE_ROOT"], "tests", "pe_format"))
import check_pe  # noqa: E402
import package_writer  # noqa: E402  (beside check_pe on its path)
from resource_ids import MESSAGES, MESSAGES_ARGUMENT, PATCHDATA, PATCHDATA_ARGUMENT  # noqa: E402

OBJDUMP = shutil.which("x86_64-w64-mingw32-objdump")
RT_RCDATA = 10
NEUTRAL, ENGLISH_US, GERMAN = 0, 0x409, 0x407


def read(path):
    with open(path, "rb") as f:
        return f.read()


def objdump(*arguments):
    return subprocess.run([OBJDUMP, *arguments], check=True, capture_output=True, text=True).stdout


def section_header(image, name):
    """(virtual size, RVA, raw size, raw offset) of the named section."""
    pe = struct.unpack_from("<I", image.data, 0x3C)[0]
    optional_size = struct.unpack_from("<H", image.data, pe + 20)[0]
    header = pe + 24 + optional_size + 40 * image.section_names.index(name)
    return struct.unpack_from("<IIII", image.data, header + 8)


def section_bytes(image, name):
    _, _, raw_size, raw_offset = section_header(image, name)
    return image.data[raw_offset:raw_offset + raw_size]


class AttachToWindowsExecutables(unittest.TestCase):
    def setUp(self):
        if OBJDUMP is None:
            self.skipTest("no x86_64-w64-mingw32-objdump")
        self.tmp = tempfile.mkdtemp(prefix="attach-pe-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def fixture(self, arch):
        path = os.path.join(PE_FIXTURES, f"pe_fixture_{arch}.exe")
        if not os.path.exists(path):
            self.skipTest(f"no MinGW executable for {arch}")
        return path

    def attach(self, source, *arguments):
        output = os.path.join(self.tmp, "attached.exe")
        run = subprocess.run([*ATTACH_RESOURCES, "-o", output, source, *arguments],
                             capture_output=True, text=True)
        return output, run

    def test_the_rewritten_executable_reads_right_with_independent_readers(self):
        package = random.Random(1).randbytes(300000)  # far more than the section had
        write = os.path.join(self.tmp, "package.bin")
        with open(write, "wb") as f:
            f.write(package)
        text = os.path.join(self.tmp, "text.bin")
        with open(text, "wb") as f:
            f.write("new text".encode("utf-16-le"))
        for arch in ("i686", "x86_64"):
            with self.subTest(arch):
                original = self.fixture(arch)
                before = check_pe.Image(read(original))
                attached, run = self.attach(original, f"{PATCHDATA_ARGUMENT}={write}", f"{MESSAGES_ARGUMENT}={text}",
                                            f"{RT_RCDATA}:9={text}", "--remove", f"{RT_RCDATA}:7")
                self.assertEqual(run.returncode, 0, run.stderr)
                after = check_pe.Image(read(attached))

                # The tree: the changes, and every other entry (all languages) as it was.
                expected = dict(check_pe.resource_entries(before))
                del expected[(RT_RCDATA, 7, NEUTRAL)]
                expected[(*PATCHDATA, NEUTRAL)] = package
                expected[(*MESSAGES, NEUTRAL)] = "new text".encode("utf-16-le")
                expected[(RT_RCDATA, 9, NEUTRAL)] = "new text".encode("utf-16-le")
                self.assertEqual(check_pe.resource_entries(after), expected)
                self.assertIn((RT_RCDATA, 5, GERMAN), expected)

                # The headers: checksum, image size, the resource directory's size, sections
                # that neither overlap nor leave the file, and the moved ones intact.
                self.assertEqual(struct.unpack_from("<I", after.data, after.checksum_offset)[0],
                                 check_pe.checksum(after.data, after.checksum_offset))
                headers = objdump("-p", attached)
                self.assertRegex(headers, r"SizeOfImage\s+0*%x\b" % after.size_of_image)
                virtual_size, rva, _, _ = section_header(after, ".rsrc")
                self.assertEqual(after.directories[2], (rva, virtual_size))
                ends = [rva + size for rva, size, _ in after.sections]
                self.assertTrue(all(after.sections[i + 1][0] >= ends[i] for i in range(len(ends) - 1)))
                self.assertLessEqual(max(ends), after.size_of_image)
                self.assertEqual(section_bytes(after, ".reloc"), section_bytes(before, ".reloc"))
                reloc = after.section_names.index(".reloc")
                self.assertEqual(after.directories[5][0], after.sections[reloc][0])
                if arch == "x86_64":
                    # Debug information and symbols, moved behind the larger section.
                    self.assertEqual(objdump("-t", attached).split("\n")[2:],
                                     objdump("-t", original).split("\n")[2:])
                    self.assertEqual(objdump("--dwarf=info", attached).split("\n")[3:],
                                     objdump("--dwarf=info", original).split("\n")[3:])

                # Attached again, smaller: the section shrinks back.
                again, run = self.attach(attached, f"{PATCHDATA_ARGUMENT}={text}")
                self.assertEqual(run.returncode, 0, run.stderr)
                smaller = check_pe.Image(read(again))
                self.assertEqual(check_pe.resources(smaller)[PATCHDATA], read(text))
                self.assertLess(len(smaller.data), len(after.data))
                self.assertEqual(struct.unpack_from("<I", smaller.data, smaller.checksum_offset)[0],
                                 check_pe.checksum(smaller.data, smaller.checksum_offset))

    def test_the_version_resource_agrees_with_the_linux_edition(self):
        """One package attached to both editions: the Windows file's version resource names
        the version the Linux edition's --version prints, negative and above 65535 too."""
        for version in (16, 70001, -3):
            with self.subTest(version=version):
                package = os.path.join(self.tmp, "package.pkg")
                with open(package, "wb") as f:
                    f.write(package_writer.write_package(package_writer.serialize_payload(
                        version, [("readme.txt", b"readme")])))
                linux = os.path.join(self.tmp, "patch_installer")
                subprocess.run([*ATTACH_RESOURCES, "-o", linux, os.environ["INSTALLER"],
                                f"{PATCHDATA_ARGUMENT}={package}"], check=True, capture_output=True)
                if TOOL_RUNNER:
                    os.chmod(linux, 0o755)  # Windows has no executable mode to keep
                printed = subprocess.run([linux, "--version"], capture_output=True, text=True,
                                         check=True).stdout
                windows, run = self.attach(self.fixture("i686"), f"{PATCHDATA_ARGUMENT}={package}")
                self.assertEqual(run.returncode, 0, run.stderr)
                info = check_pe.version_info(
                    check_pe.resources(check_pe.Image(read(windows)))[(check_pe.RT_VERSION, 1)])
                self.assertIn(f"patch version {info['strings']['FileVersion']},", printed)
                self.assertEqual(check_pe.version_problems(info, version), [])

    def test_the_authors_copyright_and_game_version_go_into_the_version_resource(self):
        """The file's properties name the game's version as players know it and the author's
        copyright line, beyond ASCII too; the file version stays the package's number."""
        package = os.path.join(self.tmp, "package.pkg")
        with open(package, "wb") as f:
            f.write(package_writer.write_package(package_writer.serialize_payload(
                15, [("readme.txt", b"readme")])))
        for copyright, game_version in (("\u00a9 2026 Brelvane \U0001F409", "1.5 \u00e9dition"),
                                        ("Brelvane", "")):
            with self.subTest(copyright=copyright, game_version=game_version):
                windows, run = self.attach(self.fixture("i686"), "--copyright", copyright,
                                           "--game-version", game_version,
                                           f"{PATCHDATA_ARGUMENT}={package}")
                self.assertEqual(run.returncode, 0, run.stderr)
                info = check_pe.version_info(
                    check_pe.resources(check_pe.Image(read(windows)))[(check_pe.RT_VERSION, 1)])
                self.assertEqual(check_pe.version_problems(info, 15, copyright, game_version), [])

    def test_a_signed_executable_is_refused_and_left_alone(self):
        original = self.fixture("i686")
        image = check_pe.Image(read(original))
        signed = bytearray(image.data)
        pe = struct.unpack_from("<I", signed, 0x3C)[0]
        struct.pack_into("<II", signed, pe + 24 + 96 + 8 * 4, len(signed), 8)  # a certificate entry
        path = os.path.join(self.tmp, "signed.exe")
        with open(path, "wb") as f:
            f.write(signed)
        _, run = self.attach(path, f"{PATCHDATA_ARGUMENT}={original}")
        self.assertEqual(run.returncode, 1)
        self.assertIn("signed", run.stderr)
        self.assertEqual(read(path), bytes(signed))
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "attached.exe")))


if __name__ == "__main__":
    unittest.main()
