"""The Linux edition as a user or a script meets it: the built installer, with packages from
our builder attached, run as a process in temporary game folders.

Paths come from the environment (set by CTest): INSTALLER, BUILD_PACKAGE, ATTACH_RESOURCES,
SOURCE_ROOT. Archives are made and checked with Python's zipfile, not with our writer.
"""
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

INSTALLER = os.environ["INSTALLER"]
BUILD_PACKAGE = os.environ["BUILD_PACKAGE"]
ATTACH_RESOURCES = os.environ["ATTACH_RESOURCES"]
SOURCE_ROOT = os.environ["SOURCE_ROOT"]
MESSAGES = os.path.join(SOURCE_ROOT, "resources", "messages.txt")

EXTRACTING = "Extracting data..."
INSTALLING = "Patch is being installed. Please wait..."
SUCCESS = "Update installed successfully!"
GAME_RUNNING = "Patch cann't be installed while game is running. Please, shutdown the game!"
ALREADY_INSTALLED = "Patch is already installed! Do you want to reinstall this patch?"
CHOOSE_FOLDER = "Choose the installation path for the patch:"
RUN_TIMEOUT = 60


def write(path, data):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def snapshot(root):
    """Every file under root by its relative '/' name, with its bytes."""
    files = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, root)] = f.read()
    return files


def zip_members(path):
    with zipfile.ZipFile(path) as archive:
        if archive.testzip() is not None:
            raise AssertionError(f"{path}: damaged member")
        return {info.filename: archive.read(info) for info in archive.infolist()}


class Installer:
    """A temporary world: a home without Wine, a package of our builder attached to a copy of
    the installer, and helpers to run it."""

    def __init__(self, root):
        self.root = root
        self.home = os.path.join(root, "home")
        os.makedirs(self.home)
        self.executable = os.path.join(root, "patch_installer")
        self.env = dict(os.environ, HOME=self.home)
        self.env.pop("WINEPREFIX", None)

    def build(self, manifest, sources, messages=True):
        """Builds the package that `manifest` describes (sources: name -> bytes) and attaches
        it, with the message text unless messages is False."""
        src = os.path.join(self.root, "patch-src")
        shutil.rmtree(src, ignore_errors=True)
        for name, data in sources.items():
            write(os.path.join(src, name), data)
        write(os.path.join(src, "patch.manifest"), manifest)
        package = os.path.join(self.root, "patch.pkg")
        subprocess.run([BUILD_PACKAGE, os.path.join(src, "patch.manifest"), package],
                       check=True, stdout=subprocess.DEVNULL)
        image = os.path.join(self.root, "bare_installer")
        shutil.copy(INSTALLER, image)
        strip_resource_table(image)
        specs = [f"PATCHDATA:101={package}"] + ([f"LOCAL:103={MESSAGES}"] if messages else [])
        subprocess.run([ATTACH_RESOURCES, "-o", self.executable, image] + specs,
                       check=True, stdout=subprocess.DEVNULL)

    def run(self, cwd, stdin=b""):
        return subprocess.run([self.executable], cwd=cwd, env=self.env, input=stdin,
                              capture_output=True, timeout=RUN_TIMEOUT)


def strip_resource_table(path):
    """Cuts the attached table off an installer, leaving the image as linked."""
    with open(path, "r+b") as f:
        f.seek(-32, os.SEEK_END)
        trailer = f.read(32)
        if trailer[24:] == b"ZPRSRC01":
            f.truncate(struct.unpack_from("<Q", trailer, 0)[0])


# The game folder and the patch shared by most tests: version 14 installed, a package of
# version 15 that replaces files (named in other letter case than on disk), adds a file in a
# new folder, rebuilds an archive and deletes a file.
GAME = {
    "zorva.exe": b"game",
    "Data/Game.ini": b"old ini",
    "Readme.TXT": b"old readme",
    "bin/old.dll": b"old dll",
    "curver.txt": b"14\nonline",
}
OLD_MEMBERS = {"Stone.txt": b"old stone", "grass.txt": b"grass", "old_tile.txt": b"tile"}
MANIFEST = """version 15
file data\\game.ini = game.ini
file README.txt = readme.txt
file data\\maps\\harbour.map = harbour.map
archive DATA\\textures.zip
member stone.txt = stone.txt
delete-member old_tile.txt
delete BIN\\OLD.DLL
"""
SOURCES = {"game.ini": b"new ini", "readme.txt": b"new readme", "harbour.map": b"map",
           "stone.txt": b"new stone"}


def make_game(folder, extra=None):
    for name, data in {**GAME, **(extra or {})}.items():
        write(os.path.join(folder, name), data)
    with zipfile.ZipFile(os.path.join(folder, "Data", "Textures.zip"), "w",
                         zipfile.ZIP_DEFLATED) as archive:
        for name, data in OLD_MEMBERS.items():
            archive.writestr(name, data)


class LinuxEdition(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="linux-edition-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.installer = Installer(self.tmp)
        self.game = os.path.join(self.tmp, "game")
        make_game(self.game)

    def assertPatched(self, game, curver=b"15\nonline"):
        files = snapshot(game)
        members = zip_members(os.path.join(game, "Data", "Textures.zip"))
        del files["Data/Textures.zip"]
        self.assertEqual(files, {
            "zorva.exe": b"game", "Data/Game.ini": b"new ini", "Readme.TXT": b"new readme",
            "Data/maps/harbour.map": b"map", "curver.txt": curver})
        self.assertEqual(members, {"stone.txt": b"new stone", "grass.txt": b"grass"})

    def assertUntouched(self, extra=None):
        files = snapshot(self.game)
        members = zip_members(os.path.join(self.game, "Data", "Textures.zip"))
        del files["Data/Textures.zip"]
        self.assertEqual(files, {**GAME, **(extra or {})})
        self.assertEqual(members, OLD_MEMBERS)

    def test_unattended_installation_in_the_game_folder(self):
        self.installer.build(MANIFEST, SOURCES)
        result = self.installer.run(self.game)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode().splitlines(), [EXTRACTING, INSTALLING, SUCCESS])
        self.assertEqual(result.stderr, b"")
        self.assertPatched(self.game)

    def test_without_the_message_text_the_exit_code_is_minus_one(self):
        self.installer.build(MANIFEST, SOURCES, messages=False)
        result = self.installer.run(self.game)
        self.assertEqual(result.returncode, 255)  # -1 as a process status
        self.assertEqual((result.stdout, result.stderr), (b"", b""))
        self.assertUntouched()

    def test_a_running_game_stops_the_installer_with_exit_code_one(self):
        self.installer.build(MANIFEST, SOURCES)
        sleep = shutil.which("sleep")
        native = os.path.join(self.tmp, "ZORVA.EXE")
        shutil.copy(sleep, native)
        # How a game shows in /proc: natively by its executable; under Wine by argv[0], a
        # Windows path, and by its process name, while the executable is Wine's loader.
        # (Popen arguments, whether it reports on stdout once it shows the name; Popen itself
        # returns only after the exec)
        ways = {
            "executable": (dict(args=["game", "60"], executable=native), False),
            "wine argv[0]": (dict(args=["C:\\Games\\Quillmoor\\Zorva.Exe", "60"],
                                  executable=sleep), False),
            "wine process name": (dict(args=[sys.executable, "-c", RENAME_AND_WAIT]), True),
        }
        for way, (how, reports) in ways.items():
            with self.subTest(way):
                with subprocess.Popen(**how, stdout=subprocess.PIPE) as game:
                    try:
                        if reports:
                            game.stdout.readline()
                        result = self.installer.run(self.game)
                    finally:
                        game.kill()
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode(), f"Error: {GAME_RUNNING}\n")
                self.assertEqual(result.stdout, b"")
                self.assertUntouched()

    def test_answers_to_the_reinstall_question(self):
        # stdin as the user's answers: a line per question; end of input answers No.
        rows = [(b"y\n", True), (b"Y\n", True), (b"n\n", False), (b"", False),
                (b"maybe\nyes\n", True)]
        for answer, installs in rows:
            with self.subTest(answer=answer):
                shutil.rmtree(self.game)
                make_game(self.game, {"curver.txt": b"15\nonline"})
                self.installer.build(MANIFEST, SOURCES)
                result = self.installer.run(self.game, stdin=answer)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stderr, b"")
                out = result.stdout.decode()
                self.assertIn(ALREADY_INSTALLED + " [y/n] ", out)
                self.assertEqual(out.endswith(SUCCESS + "\n"), installs, out)
                if installs:
                    self.assertPatched(self.game)
                else:
                    self.assertNotIn(INSTALLING, out)
                    self.assertUntouched({"curver.txt": b"15\nonline"})

    def test_ctrl_c_during_the_work_cancels_at_the_next_check_point(self):
        # The second file's staging file is a pipe that this test drains: the installer is
        # held inside that file's writes until Ctrl-C has been pressed.
        big = bytes(range(256)) * 4096
        manifest = "version 15\nfile a.bin = a\nfile b.bin = b\nfile c.bin = c\n"
        self.installer.build(manifest, {"a": b"new a", "b": big, "c": b"new c"})
        write(os.path.join(self.game, "a.bin"), b"old a")
        pipe = os.path.join(self.game, "b.bin.updtmp")
        os.mkfifo(pipe)
        reader = os.open(pipe, os.O_RDONLY | os.O_NONBLOCK)
        process = subprocess.Popen([self.installer.executable], cwd=self.game,
                                   env=self.installer.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            deadline = time.monotonic() + RUN_TIMEOUT
            # One read only: the rest of b.bin's content stays stuck in the installer's write.
            while not select.select([reader], [], [], 1)[0]:
                self.assertLess(time.monotonic(), deadline)
            drained = os.read(reader, 4096)
            process.send_signal(signal.SIGINT)
            while True:
                select.select([reader], [], [], 1)
                chunk = read_available(reader)
                if chunk is None:
                    break
                drained += chunk
                self.assertLess(time.monotonic(), deadline)
            out, err = process.communicate(timeout=RUN_TIMEOUT)
        finally:
            if process.poll() is None:
                process.kill()
            os.close(reader)
        # The content is decoded and written in pieces: the cancel stops it between two.
        self.assertTrue(big.startswith(drained))
        self.assertEqual(process.returncode, 0)
        self.assertEqual(err, b"")
        self.assertEqual(out.decode().splitlines(), [EXTRACTING, INSTALLING])
        files = snapshot(self.game)
        self.assertFalse(os.path.lexists(pipe))
        self.assertFalse([n for n in files if n.endswith(".updtmp")], files)
        self.assertEqual(files["a.bin"], b"old a")
        self.assertNotIn("b.bin", files)
        self.assertEqual(files["curver.txt"], b"14\nonline")


class AtTheTerminal(unittest.TestCase):
    """The installer attended, on a pseudo-terminal: the redrawn status line with its bar, and
    the last key press (or Ctrl-C) as "Close"."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="linux-edition-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.installer = Installer(self.tmp)
        self.installer.build(MANIFEST, SOURCES)
        self.game = os.path.join(self.tmp, "game")
        make_game(self.game)

    def test_after_success_a_key_or_ctrl_c_closes(self):
        for key in (b"k", b"\x03"):
            with self.subTest(key=key):
                pid, terminal = pty.fork()
                if pid == 0:
                    os.chdir(self.game)
                    os.execve(self.installer.executable, [self.installer.executable],
                              self.installer.env)
                try:
                    screen = read_until(terminal, b"(any key: Close)")
                    self.assertIn(SUCCESS.encode() + b"  [" + b"#" * 30 + b"] 100%", screen)
                    self.assertEqual(os.waitpid(pid, os.WNOHANG), (0, 0))  # waits for the key
                    os.write(terminal, key)
                    _, status = os.waitpid(pid, 0)
                finally:
                    os.close(terminal)
                self.assertEqual(os.waitstatus_to_exitcode(status), 0)
                shutil.rmtree(self.game)
                make_game(self.game)


def read_until(fd, expected):
    """What the terminal shows until `expected` has appeared."""
    screen = b""
    deadline = time.monotonic() + RUN_TIMEOUT
    while expected not in screen:
        if time.monotonic() > deadline:
            raise AssertionError(f"{expected!r} never shown; the screen: {screen!r}")
        if select.select([fd], [], [], 1)[0]:
            screen += os.read(fd, 4096)
    return screen


def read_available(fd):
    """The bytes the pipe holds now (b"" when none yet), or None once the writer has closed."""
    data = b""
    while True:
        try:
            chunk = os.read(fd, 65536)
        except BlockingIOError:
            return data
        if not chunk:
            return data or None
        data += chunk


RENAME_AND_WAIT = r"""
import ctypes, sys, time
ctypes.CDLL(None).prctl(15, b"zorva.exe", 0, 0, 0)  # PR_SET_NAME, as Wine names its processes
print("renamed", flush=True)
time.sleep(60)
"""


class FolderDiscovery(unittest.TestCase):
    """The game folder found through a Wine prefix: "InstallPath" in user.reg mapped through
    dosdevices, or the prompt that offers "aPaths"."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="linux-edition-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.installer = Installer(self.tmp)
        self.installer.build(MANIFEST, SOURCES)
        self.prefix = os.path.join(self.tmp, "prefix")
        os.makedirs(os.path.join(self.prefix, "dosdevices"))
        os.symlink("../drive_c", os.path.join(self.prefix, "dosdevices", "c:"))
        self.game = os.path.join(self.prefix, "drive_c", "Games", "Quillmoor")
        make_game(self.game)
        self.elsewhere = os.path.join(self.tmp, "elsewhere")
        os.makedirs(self.elsewhere)
        self.installer.env["WINEPREFIX"] = self.prefix

    def user_reg(self, install_path=None, a_paths=None):
        lines = ["WINE REGISTRY Version 2", ";; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000", "",
                 "#arch=win64", ""]
        if install_path is not None:
            lines += ["[Software\\\\Brelvane\\\\Quillmoor] 1700000000", "#time=1d9f0e2c3b4a5d6",
                      f'"InstallPath"="{reg_escape(install_path)}"', ""]
        if a_paths is not None:
            lines += ["[Software\\\\Brelvane\\\\Quillmoor\\\\Common] 1700000000",
                      f'"aPaths"="{reg_escape(a_paths)}"', ""]
        write(os.path.join(self.prefix, "user.reg"), "\n".join(lines))

    def test_install_path_from_the_registry_is_mapped_through_the_drives(self):
        self.user_reg(install_path="C:\\GAMES\\quillmoor\\ZORVA.exe")
        result = self.installer.run(self.elsewhere)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.decode().endswith(SUCCESS + "\n"))
        self.assertPatched()
        self.assertEqual(os.listdir(self.elsewhere), [])

    def test_home_wine_is_the_prefix_without_wineprefix(self):
        del self.installer.env["WINEPREFIX"]
        os.symlink(self.prefix, os.path.join(self.installer.home, ".wine"))
        self.user_reg(install_path="C:\\Games\\Quillmoor\\zorva.exe")
        result = self.installer.run(self.elsewhere)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertPatched()

    def test_the_prompt_offers_a_paths_or_takes_a_typed_folder(self):
        other = os.path.join(self.tmp, "Other Game")
        rows = [
            # (aPaths, answer, folder offered, folder patched)
            ("C:\\Games\\Quillmoor?D:\\Elsewhere", b"y\n", self.game, self.game),
            (None, b"y\n", self.elsewhere, self.elsewhere),
            ("C:\\Games\\Quillmoor", b"\n", self.game, None),
            ("C:\\Games\\Quillmoor", b"", self.game, None),
            ("C:\\Games\\Quillmoor", b"/no/such/folder\n", self.game, None),
            ("C:\\Games\\Quillmoor", b"/\n", self.game, None),  # the root is refused
            ("C:\\Games\\Quillmoor", other.encode() + b"/\n", self.game, other),
            ("C:\\Games\\Quillmoor", b"c:\\games\\QUILLMOOR\n", self.game, self.game),
        ]
        for a_paths, answer, offered, patched in rows:
            with self.subTest(a_paths=a_paths, answer=answer):
                for folder in (self.game, other):
                    shutil.rmtree(folder, ignore_errors=True)
                    make_game(folder)
                shutil.rmtree(self.elsewhere)
                make_game(self.elsewhere, {"zorva.exe": b"game"})
                os.remove(os.path.join(self.elsewhere, "Data", "Game.ini"))  # no probe match
                self.user_reg(a_paths=a_paths)
                result = self.installer.run(self.elsewhere, stdin=answer)
                self.assertEqual(result.returncode, 0, result.stderr)
                out = result.stdout.decode()
                self.assertTrue(out.startswith(f"{CHOOSE_FOLDER}\n  {os.path.realpath(offered)}\n"),
                                out)
                self.assertEqual(SUCCESS in out, patched is not None, out)
                if patched is None:
                    self.assertNotIn(EXTRACTING, out)
                for folder in (self.game, other):
                    ini = snapshot(folder)["Data/Game.ini"]
                    self.assertEqual(ini, b"new ini" if folder == patched else b"old ini")

    def assertPatched(self):
        files = snapshot(self.game)
        self.assertEqual(files["Data/Game.ini"], b"new ini")
        self.assertEqual(files["curver.txt"], b"15\nonline")
        self.assertEqual(zip_members(os.path.join(self.game, "Data", "Textures.zip")),
                         {"stone.txt": b"new stone", "grass.txt": b"grass"})


def reg_escape(text):
    return text.replace("\\", "\\\\").replace('"', '\\"')


class DemoPackage(unittest.TestCase):
    def test_the_committed_demo_package_is_what_the_builder_makes(self):
        with tempfile.TemporaryDirectory() as tmp:
            built = os.path.join(tmp, "demo.pkg")
            subprocess.run([BUILD_PACKAGE,
                            os.path.join(SOURCE_ROOT, "resources", "demo", "patch", "demo.manifest"),
                            built], check=True, stdout=subprocess.DEVNULL)
            with open(built, "rb") as f, \
                    open(os.path.join(SOURCE_ROOT, "resources", "demo", "demo.pkg"), "rb") as g:
                self.assertEqual(f.read(), g.read(),
                                 "resources/demo/demo.pkg is stale: run resources/demo/make_demo_pkg.sh")


if __name__ == "__main__":
    unittest.main()
