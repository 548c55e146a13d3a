#!/usr/bin/env python3
"""scripts/wine-run's decisions, with small shell stand-ins for Wine's loaders and server (the
real 32-bit loader needs a kernel that runs 32-bit code): each Windows program goes to the
loader of its word size; the build's own prefix made without 32-bit DLLs is made anew, one
given in WINEPREFIX never; a new prefix counts by what its set-up left, not by wineboot's exit
code; a GUI program without a display is refused before Wine starts.
The programs are real PE files made by the MinGW compilers.

Environment: WINE_RUN, GCC_I686, GCC_X86_64.
"""
import os
import shutil
import subprocess
import tempfile
import unittest

CANNOT_RUN = 125
LOADER = """#!/bin/sh
[ "$1" = --version ] && exit 0
if [ "$1" = wineboot ] && [ "$2" = --init ]; then
  # SET_UP: "whole" (the default), "late" (whole, but the loader gave up waiting), "failed".
  [ "${SET_UP:-whole}" = failed ] && exit 53
  mkdir -p "$WINEPREFIX/drive_c/windows/syswow64"
  touch "$WINEPREFIX/system.reg" "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll"
  [ "${SET_UP:-whole}" = late ] && exit 53
  exit 0
fi
[ "$1" = wineboot ] && exit 0
echo "$(basename "$0") ran $*" >>"$RAN_LOG"
"""
SERVER = "#!/bin/sh\nexit 0\n"
PROGRAM = "int main(void) { return 0; }\n"


class WineRun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp()
        cls.wine_bin = os.path.join(cls.folder, "wine")
        os.makedirs(cls.wine_bin)
        for name, text in (("wine", LOADER), ("wine64", LOADER), ("wineserver", SERVER)):
            path = os.path.join(cls.wine_bin, name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)
        source = os.path.join(cls.folder, "program.c")
        with open(source, "w") as f:
            f.write(PROGRAM)
        cls.programs = {}
        for bits, gcc in (("32", os.environ["GCC_I686"]), ("64", os.environ["GCC_X86_64"])):
            for kind, flag in (("console", "-mconsole"), ("gui", "-mwindows")):
                path = os.path.join(cls.folder, "program%s_%s.exe" % (bits, kind))
                subprocess.run([gcc, flag, source, "-o", path], check=True)
                cls.programs[bits, kind] = path
        # wine-run's repository: its own prefix is build/wineprefix beside scripts/.
        cls.repo = os.path.join(cls.folder, "repo")
        os.makedirs(os.path.join(cls.repo, "scripts"))
        cls.wine_run = os.path.join(cls.repo, "scripts", "wine-run")
        shutil.copy(os.environ["WINE_RUN"], cls.wine_run)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def run_case(self, program, display=True, prefix=None, old_prefix=False, set_up="whole"):
        own = os.path.join(self.repo, "build", "wineprefix")
        shutil.rmtree(os.path.join(self.repo, "build"), ignore_errors=True)
        used = prefix or own
        shutil.rmtree(used, ignore_errors=True)
        if old_prefix:  # made while only wine64 was installed: a registry, no 32-bit DLLs
            os.makedirs(used)
            for name in ("system.reg", "user_data"):
                open(os.path.join(used, name), "w").close()
        ran_log = os.path.join(self.folder, "ran.log")
        if os.path.exists(ran_log):
            os.remove(ran_log)
        environment = {k: v for k, v in os.environ.items()
                       if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WINEPREFIX")}
        environment.update(WINE_BIN=self.wine_bin, RAN_LOG=ran_log, SET_UP=set_up)
        if display:
            environment["DISPLAY"] = ":77"
        if prefix:
            environment["WINEPREFIX"] = prefix
        result = subprocess.run([self.wine_run, program, "an-argument"], env=environment,
                                capture_output=True, text=True)
        ran = ""
        if os.path.exists(ran_log):
            with open(ran_log) as f:
                ran = f.read()
        return result, ran, used

    def test_each_program_goes_to_the_loader_of_its_word_size(self):
        for bits, kind in self.programs:
            with self.subTest(bits=bits, kind=kind):
                result, ran, _ = self.run_case(self.programs[bits, kind])
                self.assertEqual(result.returncode, 0, result.stderr)
                loader = "wine" if bits == "32" else "wine64"
                self.assertEqual(ran, "%s ran %s an-argument\n" % (loader, self.programs[bits, kind]))
                self.assertIn("(%s-bit) with %s" % (bits, os.path.join(self.wine_bin, loader)),
                              result.stderr)

    def test_prefixes_without_32_bit_dlls(self):
        given = os.path.join(self.folder, "players-prefix")
        # (case, prefix given, exit code, the old prefix's files kept, the program ran)
        cases = [
            ("own prefix is made anew", None, 0, False, True),
            ("given prefix is named, not removed", given, CANNOT_RUN, True, False),
        ]
        for name, prefix, code, kept, ran_program in cases:
            with self.subTest(name):
                result, ran, used = self.run_case(self.programs["32", "console"], prefix=prefix,
                                                  old_prefix=True)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertEqual(os.path.exists(os.path.join(used, "user_data")), kept)
                self.assertEqual(bool(ran), ran_program)
                if ran_program:
                    self.assertTrue(os.path.exists(os.path.join(
                        used, "drive_c", "windows", "syswow64", "kernel32.dll")))

    def test_a_new_prefix_counts_by_what_its_set_up_left(self):
        # (how the set-up went, exit code, the program ran)
        cases = [
            ("late", 0, True),
            ("failed", CANNOT_RUN, False),
        ]
        for set_up, code, ran_program in cases:
            with self.subTest(set_up):
                result, ran, _ = self.run_case(self.programs["32", "console"], set_up=set_up)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertEqual(bool(ran), ran_program)

    def test_a_gui_program_without_a_display_is_refused_before_wine_starts(self):
        for bits in ("32", "64"):
            with self.subTest(bits=bits):
                result, ran, used = self.run_case(self.programs[bits, "gui"], display=False)
                self.assertEqual(result.returncode, CANNOT_RUN)
                self.assertIn("GUI program and there is no display", result.stderr)
                self.assertEqual(ran, "")
                self.assertFalse(os.path.exists(used), "the prefix was touched")
        # A console program needs no display.
        result, ran, _ = self.run_case(self.programs["64", "console"], display=False)
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
