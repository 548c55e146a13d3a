"""The Linux edition as a user or a script meets it: the built installer, with packages from
our builder attached, run as a process in temporary game folders, through pipes, through a
pseudo-terminal, and in tmux where a real terminal's reflow matters.

Paths come from the environment (set by CTest): INSTALLER, BUILD_PACKAGE, ATTACH_RESOURCES,
SOURCE_ROOT. Archives are made and checked with Python's zipfile, not with our writer. The
message texts come from resources/messages.py, the resources' types and ids from
resources/resource_ids.py and the exit codes from shell/exit_codes.h.
"""
import fcntl
import os
import pty
import random
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unicodedata
import unittest
import zipfile

INSTALLER = os.environ["INSTALLER"]
BUILD_PACKAGE = os.environ["BUILD_PACKAGE"]
ATTACH_RESOURCES = os.environ["ATTACH_RESOURCES"]
SOURCE_ROOT = os.environ["SOURCE_ROOT"]
MESSAGES = os.path.join(SOURCE_ROOT, "resources", "messages.txt")

sys.path.insert(0, os.path.join(SOURCE_ROOT, "resources"))
sys.path.insert(0, os.path.join(SOURCE_ROOT, "tests", "support"))
import messages  # noqa: E402
import resource_ids  # noqa: E402
import package_writer  # noqa: E402

(GAME_RUNNING, EXTRACTING, INSTALLING, CANCEL, SUCCESS, CLOSE, CORRUPTED, UNKNOWN_ERROR,
 WRITE_ERROR, WRONG_EDITION, ALREADY_INSTALLED, NEWER_INSTALLED,
 CHOOSE_FOLDER) = messages.MESSAGES


def exit_codes():
    with open(os.path.join(SOURCE_ROOT, "shell", "exit_codes.h")) as f:
        return {name: int(value) & 0xFF
                for name, value in re.findall(r"\bEXIT_(\w+) = (-?\d+)", f.read())}


EXIT = exit_codes()
RUN_TIMEOUT = 60

# A message table in other languages. The installing status is Japanese, so that the status
# line holds characters two columns wide.
TRANSLATED = [
    "Нельзя установить патч, пока игра запущена. Закройте игру!",
    "Распаковка данных...",
    "パッチをインストールしています。お待ちください...",
    "Отмена",
    "Обновление успешно установлено!",
    "Закрыть",
    "Файл повреждён! Обновление невозможно.",
    "Неизвестная ошибка",
    "Ошибка записи во временный файл.",
    "Этот патч только для английской версии!",
    "Патч уже установлен! Установить его заново?",
    "Установлена более новая версия! Продолжить?",
    "Выберите папку для установки патча:",
]


def write(path, data):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


NOT_A_FILE = "not a file"


def snapshot(root):
    """Every file under root by its relative '/' name, with its bytes; an entry that is no
    regular file (a pipe) as NOT_A_FILE, never opened."""
    files = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            if not os.path.isfile(path):
                files[os.path.relpath(path, root)] = NOT_A_FILE
                continue
            with open(path, "rb") as f:
                files[os.path.relpath(path, root)] = f.read()
    return files


def zip_members(path):
    with zipfile.ZipFile(path) as archive:
        if archive.testzip() is not None:
            raise AssertionError(f"{path}: damaged member")
        return {info.filename: archive.read(info) for info in archive.infolist()}


class Installer:
    """A temporary world: a home without Wine, a package attached to a copy of the installer,
    and helpers to run it."""

    def __init__(self, root):
        self.root = root
        self.home = os.path.join(root, "home")
        os.makedirs(self.home)
        self.executable = os.path.join(root, "patch_installer")
        self.env = dict(os.environ, HOME=self.home)
        self.env.pop("WINEPREFIX", None)
        self.package = os.path.join(self.root, "patch.pkg")

    def build(self, manifest, sources, messages=MESSAGES):
        """Builds the package that `manifest` describes (sources: name -> bytes) with our
        builder and attaches it, with the message text file `messages` (None: none)."""
        src = os.path.join(self.root, "patch-src")
        shutil.rmtree(src, ignore_errors=True)
        for name, data in sources.items():
            write(os.path.join(src, name), data)
        write(os.path.join(src, "patch.manifest"), manifest)
        subprocess.run([BUILD_PACKAGE, os.path.join(src, "patch.manifest"), self.package],
                       check=True, stdout=subprocess.DEVNULL)
        self.attach(self.package, messages)

    def attach(self, package, messages=MESSAGES):
        """Replaces the built installer's package and message text (None: takes it out)."""
        arguments = [f"{resource_ids.PATCHDATA_ARGUMENT}={package}"]
        arguments += ([f"{resource_ids.MESSAGES_ARGUMENT}={messages}"] if messages
                     else ["--remove", resource_ids.MESSAGES_ARGUMENT])
        subprocess.run([ATTACH_RESOURCES, "-o", self.executable, INSTALLER] + arguments,
                       check=True, stdout=subprocess.DEVNULL)

    def translated_messages(self):
        path = os.path.join(self.root, "translated.txt")
        write(path, b"\xff\xfe" + "\r\n".join(TRANSLATED).encode("utf-16-le"))
        return path

    def run(self, cwd, stdin=b"", args=()):
        return subprocess.run([self.executable, *args], cwd=cwd, env=self.env, input=stdin,
                              capture_output=True, timeout=RUN_TIMEOUT)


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


def nothing_changed(folder, failure=None):
    """The last line of an ending that changed nothing; failure: the file that failed, and
    why, as the line names them."""
    return (f"Nothing of the game was changed in {os.path.realpath(folder)}"
            + (f": {failure}." if failure else "."))


class GameFolderTest(unittest.TestCase):
    """A temporary world with the game in `self.game` and the standard patch attached."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="linux-edition-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.installer = Installer(self.tmp)
        self.installer.build(MANIFEST, SOURCES)
        self.game = os.path.join(self.tmp, "game")
        make_game(self.game)

    def assertPatched(self, game=None, curver=b"15\r\nonline"):
        game = game or self.game
        files = snapshot(game)
        members = zip_members(os.path.join(game, "Data", "Textures.zip"))
        del files["Data/Textures.zip"]
        self.assertEqual(files, {
            "zorva.exe": b"game", "Data/Game.ini": b"new ini", "Readme.TXT": b"new readme",
            "Data/maps/harbour.map": b"map", "curver.txt": curver})
        self.assertEqual(members, {"stone.txt": b"new stone", "grass.txt": b"grass"})

    def assertUntouched(self, extra=None, game=None):
        files = snapshot(game or self.game)
        members = zip_members(os.path.join(game or self.game, "Data", "Textures.zip"))
        del files["Data/Textures.zip"]
        self.assertEqual(files, {**GAME, **(extra or {})})
        self.assertEqual(members, OLD_MEMBERS)

    def remake_game(self, extra=None):
        shutil.rmtree(self.game, ignore_errors=True)
        make_game(self.game, extra)


class LinuxEdition(GameFolderTest):
    """Run by a script: pipes for standard input and output."""

    def test_unattended_installation_in_the_game_folder(self):
        result = self.installer.run(self.game)
        self.assertEqual(result.returncode, EXIT["INSTALLED"], result.stderr)
        self.assertEqual(result.stdout.decode().splitlines(), [EXTRACTING, INSTALLING, SUCCESS])
        self.assertEqual(result.stderr, b"")
        self.assertPatched()

    def test_without_the_message_text_the_exit_code_is_minus_one(self):
        self.installer.attach(self.installer.package, messages=None)
        result = self.installer.run(self.game)
        self.assertEqual(result.returncode, EXIT["NO_MESSAGE_TABLE"])  # -1 as a process status
        self.assertEqual((result.stdout, result.stderr), (b"", b""))
        self.assertUntouched()

    def test_a_running_game_stops_the_installer_with_exit_code_one(self):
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
                self.assertEqual(result.returncode, EXIT["GAME_RUNNING"])
                self.assertEqual(result.stderr.decode(), f"Error: {GAME_RUNNING}\n")
                self.assertEqual(result.stdout.decode(), "Nothing of the game was changed.\n")
                self.assertUntouched()

    def test_a_game_that_has_ended_is_no_game(self):
        # A zombie: the game's process has ended and its parent has not reaped it yet.
        native = os.path.join(self.tmp, "zorva.exe")
        shutil.copy(shutil.which("true"), native)
        game = subprocess.Popen([native])
        try:
            deadline = time.monotonic() + RUN_TIMEOUT
            while process_state(game.pid) != "Z":
                self.assertLess(time.monotonic(), deadline)
                time.sleep(0.01)
            result = self.installer.run(self.game)
        finally:
            game.wait()
        self.assertEqual(result.returncode, EXIT["INSTALLED"], result.stderr)
        self.assertPatched()

    def test_answers_to_the_reinstall_question(self):
        # stdin as the user's answers: a line per question; end of input answers No, and so
        # does an answer that is neither yes nor no followed by the end.
        rows = [(b"y\n", True), (b"Y\n", True), (b" YES \n", True), (b"n\n", False),
                (b"No\n", False), (b"", False), (b"maybe\nyes\n", True), (b"yeah\n", False)]
        for answer, installs in rows:
            with self.subTest(answer=answer):
                self.remake_game({"curver.txt": b"15\nonline"})
                result = self.installer.run(self.game, stdin=answer)
                self.assertEqual(result.returncode,
                                 EXIT["INSTALLED"] if installs else EXIT["CANCELLED"])
                self.assertEqual(result.stderr, b"")
                out = result.stdout.decode()
                self.assertIn(ALREADY_INSTALLED + " [y/n] ", out)
                if installs:
                    self.assertTrue(out.endswith(SUCCESS + "\n"), out)
                    self.assertPatched()
                else:
                    self.assertNotIn(INSTALLING, out)
                    self.assertTrue(out.endswith(nothing_changed(self.game) + "\n"), out)
                    self.assertUntouched({"curver.txt": b"15\nonline"})

    def test_an_entry_that_is_no_file_is_refused_without_waiting(self):
        # A pipe where the installer opens a file would hold the open, or a write, until
        # another program came: each is refused at once with the error of its place, and
        # left as it was. The stamp is not needed: there the update is installed without it.
        # The last line names the file and the system's reason.
        game = os.path.realpath(self.game)
        stamp_line = (f"The update of {game} is in place, but its version stamp curver.txt "
                      "could not be updated: ")
        rows = [
            # (place, exit code, error line, last line)
            ("Readme.TXT", "FAILED", UNKNOWN_ERROR,
             nothing_changed(game, "README.txt could not be replaced: Invalid argument")),
            ("Data/maps/harbour.map.updtmp", "FAILED", WRITE_ERROR,
             nothing_changed(game, "data\\maps\\harbour.map.updtmp could not be created: "
                             "No such device or address")),
            ("Data/Textures.zip", "FAILED", UNKNOWN_ERROR,
             nothing_changed(game, "DATA\\textures.zip could not be opened: Invalid argument")),
            ("Data/Textures.zip.updtmp", "FAILED", WRITE_ERROR, nothing_changed(game)),
            ("curver.txt", "INSTALLED", None, stamp_line + "Invalid argument."),
            ("curver.txt.updtmp", "INSTALLED", None, stamp_line + "No such device or address."),
        ]
        for place, code, error, last in rows:
            with self.subTest(place):
                self.remake_game()
                pipe = os.path.join(self.game, place)
                os.makedirs(os.path.dirname(pipe), exist_ok=True)
                if os.path.exists(pipe):
                    os.remove(pipe)
                os.mkfifo(pipe)
                before = snapshot(self.game)
                result = self.installer.run(self.game, args=["--yes"])
                self.assertEqual(result.returncode, EXIT[code], result)
                self.assertEqual(result.stderr.decode(), f"Error: {error}\n" if error else "")
                self.assertEqual(result.stdout.decode().splitlines()[-1], last)
                after = snapshot(self.game)
                self.assertEqual(after[place], NOT_A_FILE)
                if code == "FAILED":
                    self.assertEqual(after, before)
                else:
                    self.assertEqual(after["Data/Game.ini"], b"new ini")
                    self.assertEqual(after["curver.txt"], before["curver.txt"])
                    self.assertFalse([n for n in after if n.endswith(".updtmp")
                                      and after[n] != NOT_A_FILE])

    def test_hangup_terminate_and_quit_cancel_like_ctrl_c(self):
        # Held at the reinstall question, which waits for a line that never comes.
        for signal_number in (signal.SIGINT, signal.SIGHUP, signal.SIGTERM, signal.SIGQUIT):
            with self.subTest(signal.Signals(signal_number).name):
                self.remake_game({"curver.txt": b"15\nonline"})
                process = subprocess.Popen([self.installer.executable], cwd=self.game,
                                           env=self.installer.env, stdin=subprocess.PIPE,
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                try:
                    shown = b""
                    deadline = time.monotonic() + RUN_TIMEOUT
                    while b"[y/n]" not in shown:
                        self.assertLess(time.monotonic(), deadline)
                        if select.select([process.stdout], [], [], 1)[0]:
                            chunk = os.read(process.stdout.fileno(), 4096)
                            self.assertTrue(chunk, shown)
                            shown += chunk
                    process.send_signal(signal_number)
                    out, err = process.communicate(timeout=RUN_TIMEOUT)
                finally:
                    if process.poll() is None:
                        process.kill()
                self.assertEqual(process.returncode, EXIT["CANCELLED"])
                self.assertEqual(err, b"")
                self.assertEqual((shown + out).decode().splitlines()[-1],
                                 nothing_changed(self.game))
                self.assertUntouched({"curver.txt": b"15\nonline"})

    def test_options_and_exit_codes(self):
        elsewhere = os.path.join(self.tmp, "elsewhere")
        os.makedirs(elsewhere)
        package_size = os.path.getsize(self.installer.package)
        rows = [
            # (args, run in, stdin, exit code, in stdout, in stderr, "patched"/"untouched")
            (["--help"], self.game, b"", "INSTALLED", "Exit codes:", "", "untouched"),
            (["-h"], self.game, b"", "INSTALLED", "--folder PATH", "", "untouched"),
            (["--version"], self.game, b"", "INSTALLED",
             f"patch version 15, package {package_size} bytes", "", "untouched"),
            (["--bogus"], self.game, b"", "BAD_USAGE", "", "unknown option '--bogus'",
             "untouched"),
            (["--help", "--bogus"], self.game, b"", "BAD_USAGE", "", "Usage:", "untouched"),
            (["extra"], self.game, b"", "BAD_USAGE", "", "unexpected argument 'extra'",
             "untouched"),
            (["--folder"], self.game, b"", "BAD_USAGE", "", "--folder needs a path",
             "untouched"),
            (["--folder", "/no/such"], self.game, b"", "BAD_USAGE", "",
             "No such folder: /no/such", "untouched"),
            (["--folder", elsewhere], self.game, b"", "BAD_USAGE", "",
             f"No game in {elsewhere} (it needs zorva.exe and data\\game.ini)", "untouched"),
            (["--check"], self.game, b"", "INSTALLED", "The installation would go ahead.", "",
             "untouched"),
            (["--folder", self.game], elsewhere, b"", "INSTALLED", SUCCESS, "", "patched"),
            (["--folder=" + self.game + "/"], elsewhere, b"", "INSTALLED", SUCCESS, "",
             "patched"),
            ([], elsewhere, b"", "CANCELLED", "Nothing was done: no game folder was chosen.",
             "", "untouched"),
        ]
        for args, cwd, stdin, code, out, err, state in rows:
            with self.subTest(args=args):
                self.remake_game()
                result = self.installer.run(cwd, stdin=stdin, args=args)
                self.assertEqual(result.returncode, EXIT[code], result)
                self.assertIn(out, result.stdout.decode())
                self.assertIn(err, result.stderr.decode())
                if code == "BAD_USAGE":
                    self.assertEqual(result.stdout, b"")
                self.assertPatched() if state == "patched" else self.assertUntouched()
                self.assertEqual(os.listdir(elsewhere), [])

    def test_yes_answers_the_questions(self):
        self.remake_game({"curver.txt": b"15\nonline"})
        result = self.installer.run(self.game, stdin=b"n\n", args=["--yes"])
        self.assertEqual(result.returncode, EXIT["INSTALLED"], result.stderr)
        self.assertIn(f"{ALREADY_INSTALLED} [y/n] y\n", result.stdout.decode())
        self.assertPatched()

    def test_every_other_ending_says_what_became_of_the_game(self):
        def corrupt_package(test):
            with open(test.installer.package, "r+b") as f:
                f.seek(20)
                byte = f.read(1)
                f.seek(20)
                f.write(bytes([byte[0] ^ 1]))
            test.installer.attach(test.installer.package)

        def read_only_readme(test):
            os.chmod(os.path.join(test.game, "Readme.TXT"), 0o444)

        def read_only_stamp(test):
            os.chmod(os.path.join(test.game, "curver.txt"), 0o444)

        def folder_for_readme(test):
            os.remove(os.path.join(test.game, "Readme.TXT"))
            os.makedirs(os.path.join(test.game, "Readme.TXT", "inside"))

        def file_for_maps_folder(test):
            write(os.path.join(test.game, "Data", "maps"), b"a file")

        game = os.path.realpath(self.game)
        rows = [
            # (what, arrange, stdin, exit code, error line, last line, folder afterwards)
            ("corrupted package", corrupt_package, b"", "FAILED", CORRUPTED,
             nothing_changed(game), {}),
            ("foreign edition", lambda t: write(os.path.join(t.game, "curver.txt"), "14\nsteam"),
             b"", "FAILED", WRONG_EDITION, nothing_changed(game), {"curver.txt": b"14\nsteam"}),
            # A failed file is named on the last line with the system's reason.
            ("archive missing", lambda t: os.remove(os.path.join(t.game, "Data", "Textures.zip")),
             b"", "FAILED", UNKNOWN_ERROR,
             nothing_changed(game, "DATA\\textures.zip could not be opened: No such file or "
                             "directory"), None),
            ("downgrade declined", lambda t: write(os.path.join(t.game, "curver.txt"), "16"),
             b"n\n", "CANCELLED", None, nothing_changed(game), {"curver.txt": b"16"}),
            # Found before anything is replaced; a replacement failing nonetheless ("the
            # update ... is incomplete: ... could not be replaced") is a unit test's case.
            ("read-only target", read_only_readme, b"", "FAILED", UNKNOWN_ERROR,
             nothing_changed(game, "README.txt could not be replaced: Permission denied"), {}),
            ("folder at a target's name", folder_for_readme, b"", "FAILED", UNKNOWN_ERROR,
             nothing_changed(game, "README.txt could not be replaced: Is a directory"), None),
            ("file at a folder's name", file_for_maps_folder, b"", "FAILED", WRITE_ERROR,
             nothing_changed(game, "data\\maps\\harbour.map.updtmp could not be created: "
                             "Not a directory"), None),
            # Installed, but the next run will ask to reinstall: said on the last line.
            ("stamp not updated", read_only_stamp, b"", "INSTALLED", None,
             f"The update of {game} is in place, but its version stamp curver.txt could not "
             "be updated: Permission denied.", None),
        ]
        for what, arrange, stdin, code, error, last, untouched in rows:
            with self.subTest(what):
                self.remake_game()
                self.installer.build(MANIFEST, SOURCES)
                arrange(self)
                result = self.installer.run(self.game, stdin=stdin)
                self.assertEqual(result.returncode, EXIT[code])
                self.assertEqual(result.stderr.decode(), f"Error: {error}\n" if error else "")
                self.assertEqual(result.stdout.decode().splitlines()[-1], last)
                self.assertFalse([n for n in snapshot(self.game) if n.endswith(".updtmp")])
                # The folder made for the new map goes again with its staging file.
                if last.startswith("Nothing of the game was changed") and \
                        arrange is not file_for_maps_folder:
                    self.assertFalse(os.path.exists(os.path.join(self.game, "Data", "maps")))
                if untouched is not None:
                    self.assertUntouched(untouched)
                if code == "INSTALLED":
                    self.assertPatched(curver=GAME["curver.txt"])
                os.chmod(os.path.join(self.game, "Readme.TXT"), 0o644)
                os.chmod(os.path.join(self.game, "curver.txt"), 0o644)

    def test_check_reports_what_would_change_and_changes_nothing(self):
        result = self.installer.run(self.game, args=["--check"])
        self.assertEqual(result.returncode, EXIT["INSTALLED"], result.stderr)
        lines = result.stdout.decode().splitlines()
        self.assertEqual(lines[0], EXTRACTING)
        self.assertRegex(lines[1], r"^Package: version 15, \d+ bytes \(\d+ unpacked\), intact$")
        self.assertEqual(lines[2:], [
            'Installed: version 14 "online"',
            "  replace  data\\game.ini",
            "  replace  README.txt",
            "  add      data\\maps\\harbour.map",
            "  rebuild  DATA\\textures.zip: 1 replaced, 1 removed, 1 kept",
            "  delete   BIN\\OLD.DLL",
            "  version  14 -> 15",
            "The installation would go ahead.",
            nothing_changed(self.game),
        ])
        self.assertUntouched()

        rows = [
            # (what, curver.txt, archive removed, exit code, verdict)
            ("same version", b"15\nonline", False, "INSTALLED",
             f"The installation would first ask: {ALREADY_INSTALLED}"),
            ("foreign edition", b"14 steam", False, "FAILED",
             f"The installation would be refused: {WRONG_EDITION}"),
            ("archive missing", b"14\nonline", True, "FAILED",
             "The installation would fail: DATA\\textures.zip cannot be read."),
        ]
        for what, curver, remove_archive, code, verdict in rows:
            with self.subTest(what):
                self.remake_game({"curver.txt": curver})
                if remove_archive:
                    os.remove(os.path.join(self.game, "Data", "Textures.zip"))
                before = snapshot(self.game)
                result = self.installer.run(self.game, args=["--check"])
                self.assertEqual(result.returncode, EXIT[code], result.stderr)
                self.assertEqual(result.stdout.decode().splitlines()[-2], verdict)
                self.assertEqual(snapshot(self.game), before)

    def test_a_translated_message_table_is_shown_unchanged(self):
        self.installer.attach(self.installer.package, self.installer.translated_messages())
        self.remake_game({"curver.txt": b"15\nonline"})
        result = self.installer.run(self.game, stdin=b"da\nyes\n")
        self.assertEqual(result.returncode, EXIT["INSTALLED"], result.stderr)
        self.assertEqual(result.stdout.decode().splitlines(), [
            TRANSLATED[1],
            f"{TRANSLATED[10]} [y/n] da",
            f"{TRANSLATED[10]} [y/n] yes",
            TRANSLATED[2],
            TRANSLATED[4],
        ])
        self.remake_game({"curver.txt": b"14 steam"})
        result = self.installer.run(self.game)
        self.assertEqual(result.stderr.decode(), f"Error: {TRANSLATED[9]}\n")


class Terminal:
    """What a terminal `columns` wide shows of the bytes written to it, as far as the installer
    needs one: characters (two columns for East Asian wide ones), carriage return, line feed,
    cursor up, and erasing to the end of the line or the screen. A character that does not fit
    the row wraps to the next; every wrap is counted."""

    def __init__(self, columns):
        self.columns = columns
        self.rows = [[]]
        self.row = self.column = 0
        self.wraps = 0

    def feed(self, data):
        text = data.decode("utf-8", "replace")
        i = 0
        while i < len(text):
            c = text[i]
            if c == "\x1b":
                match = re.compile(r"\x1b\[(\d*)([A-Za-z])").match(text, i)
                self.control(int(match.group(1) or 1), match.group(2))
                i = match.end()
                continue
            if c == "\r":
                self.column = 0
            elif c == "\n":
                self.move_to(self.row + 1)
            elif c >= " ":
                self.put(c)
            i += 1
        return self

    def control(self, count, command):
        if command == "A":
            self.row = max(self.row - count, 0)
        elif command == "K":
            del self.rows[self.row][self.column:]
        elif command == "J":
            del self.rows[self.row][self.column:]
            del self.rows[self.row + 1:]
        else:
            raise AssertionError(f"unexpected control sequence {command!r}")

    def move_to(self, row):
        self.row, self.column = row, 0
        while len(self.rows) <= row:
            self.rows.append([])

    def put(self, c):
        width = char_width(c)
        if self.column + width > self.columns:
            self.wraps += 1
            self.move_to(self.row + 1)
        cells = self.rows[self.row]
        cells.extend([""] * (self.column + width - len(cells)))
        cells[self.column] = c
        self.column += width

    def lines(self):
        """The rows written, without the empty ones after the last."""
        lines = ["".join(cells).rstrip() for cells in self.rows]
        while lines and not lines[-1]:
            lines.pop()
        return lines


def char_width(c):
    if unicodedata.combining(c):
        return 0
    return 2 if unicodedata.east_asian_width(c) in "WF" else 1


def display_width(text):
    return sum(char_width(c) for c in text)


class OnTerminal:
    """The installer started on a pseudo-terminal `columns` wide, as a player starts it."""

    def __init__(self, installer, cwd, columns=80, args=()):
        self.started = time.monotonic()
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                fcntl.ioctl(1, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
                os.chdir(cwd)
                os.execve(installer.executable, [installer.executable, *args], installer.env)
            finally:
                os._exit(127)
        self.screen = b""
        self.status = None

    def read_until(self, expected):
        """What the terminal has shown until `expected` (bytes, or a compiled pattern) has
        appeared; returns the match for a pattern."""
        deadline = time.monotonic() + RUN_TIMEOUT
        while True:
            found = expected.search(self.screen) if hasattr(expected, "search") else (
                expected in self.screen)
            if found:
                return found
            if time.monotonic() > deadline or not self.read_some(deadline):
                raise AssertionError(f"{expected!r} never shown; the screen: {self.screen!r}")

    def read_some(self, deadline):
        if select.select([self.fd], [], [], max(deadline - time.monotonic(), 0))[0]:
            try:
                data = os.read(self.fd, 4096)
            except OSError:  # the terminal's other side is closed
                return False
            self.screen += data
            return bool(data)
        return True

    def type(self, keys):
        os.write(self.fd, keys)

    def finish(self):
        """Reads what is left, waits for the end and returns the exit code."""
        deadline = time.monotonic() + RUN_TIMEOUT
        while time.monotonic() < deadline and self.read_some(deadline):
            pass
        _, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        return os.waitstatus_to_exitcode(status)

    def kill(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        except (ProcessLookupError, ChildProcessError):
            pass


def big_package(folder):
    """A package of several MB whose decoding takes measurable time: random bytes, which the
    decoder can only take as literals, packed at the encoder's fastest level."""
    data = random.Random(15).randbytes(12 << 20)
    path = os.path.join(folder, "big.pkg")
    write(path, package_writer.write_package(
        package_writer.serialize_payload(15, [("big.bin", data)]), preset=0))
    return path


# The payload is decoded while it is installed: its progress is the installation's.
PERCENT = re.compile(rb"Patch is being installed\. Please wait\.\.\.  \[[#.]+\] +(\d+)%")


class AtTheTerminal(GameFolderTest):
    """The installer attended, on a pseudo-terminal: the status line redrawn in place within
    the terminal's width, Ctrl-C as the button, the last key press as "Close"."""

    @classmethod
    def setUpClass(cls):
        cls.shared = tempfile.mkdtemp(prefix="linux-edition-big-")
        cls.big = big_package(cls.shared)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.shared, True)

    def start(self, columns=80, args=()):
        run = OnTerminal(self.installer, self.game, columns, args)
        self.addCleanup(run.kill)
        return run

    def test_after_success_a_key_or_ctrl_c_closes(self):
        for key in (b"k", b"\x03"):
            with self.subTest(key=key):
                self.remake_game()
                run = self.start()
                run.read_until(b"(any key: Close)")
                screen = Terminal(80).feed(run.screen).lines()
                self.assertRegex(screen[-1], r"^Update installed successfully!  \[#+\] 100%  "
                                             r"\(any key: Close\)$")
                self.assertEqual(os.waitpid(run.pid, os.WNOHANG), (0, 0))  # waits for the key
                run.type(key)
                self.assertEqual(run.finish(), EXIT["INSTALLED"])
                self.assertPatched()

    def test_the_status_line_never_wraps(self):
        translated = self.installer.translated_messages()
        rows = [(80, MESSAGES, INSTALLING), (40, MESSAGES, INSTALLING),
                (40, translated, TRANSLATED[2]), (100, translated, TRANSLATED[2])]
        for columns, messages, installing in rows:
            with self.subTest(columns=columns, translated=messages == translated):
                self.installer.attach(self.big, messages)
                self.remake_game()
                run = self.start(columns)
                success = TRANSLATED[4] if messages == translated else SUCCESS
                # Drawn for the status, the button, and the offer to close: then a key closes.
                run.read_until(re.compile(b"(%s.*){3}" % re.escape(success.encode()), re.S))
                time.sleep(0.2)
                run.type(b"k")
                self.assertEqual(run.finish(), EXIT["INSTALLED"])
                terminal = Terminal(columns).feed(run.screen)
                self.assertEqual(terminal.wraps, 0, terminal.lines())
                self.assertTrue(all(display_width(line) < columns for line in terminal.lines()))
                # Every status and every redraw of the bar on one and the same line.
                self.assertEqual(len(terminal.lines()), 1, terminal.lines())
                self.assertGreater(run.screen.count(b"\r\x1b[K"), 5)
                shown = run.screen.decode()
                if columns == 100:
                    # Hints outside the message table stay English beside translated texts.
                    self.assertIn(f"{installing}  [", shown)
                    self.assertIn(f"(Ctrl-C: {TRANSLATED[3]})", shown)
                    self.assertIn(f"(any key: {TRANSLATED[5]})", shown)

    def test_ctrl_c_at_a_question_cancels_there(self):
        self.remake_game({"curver.txt": b"15\nonline"})
        run = self.start()
        run.read_until(b"[y/n] ")
        run.type(b"\x03")
        run.read_until(b"Nothing of the game")
        self.assertEqual(run.finish(), EXIT["CANCELLED"])
        lines = Terminal(80).feed(run.screen).lines()
        self.assertEqual(lines[-1], nothing_changed(self.game))
        self.assertNotIn(INSTALLING.encode(), run.screen)
        self.assertUntouched({"curver.txt": b"15\nonline"})  # no staging file either

    def test_ctrl_c_during_the_decode_ends_before_the_decode_would_have(self):
        self.installer.attach(self.big)
        # The whole run, decoding its one big file as it writes it.
        self.remake_game()
        started = time.monotonic()
        result = self.installer.run(self.game)
        through_the_decode = time.monotonic() - started
        self.assertEqual(result.returncode, EXIT["INSTALLED"])

        self.remake_game()
        run = self.start()
        shown = int(run.read_until(PERCENT).group(1))
        self.assertLess(shown, 50, "the decode is too quick to be interrupted in its course")
        pressed = time.monotonic()
        run.type(b"\x03")
        self.assertEqual(run.finish(), EXIT["CANCELLED"])
        ended = time.monotonic()
        decode_ends = run.started + through_the_decode
        sys.stderr.write(f"\n  Ctrl-C at {shown}% of the decode: ended {ended - pressed:.3f} s "
                         f"later, {decode_ends - ended:.3f} s before the decode would have\n")
        # Within half the decode's remaining time, so that a cancel noticed only at its end
        # fails even when the machine is busy.
        self.assertLess(ended - pressed, (decode_ends - pressed) / 2)
        self.assertEqual(Terminal(80).feed(run.screen).lines()[-1], nothing_changed(self.game))
        self.assertUntouched()

    @unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
    def test_a_resize_mid_run_redraws_within_the_new_width(self):
        # tmux, unlike a bare pseudo-terminal, reflows a line that no longer fits onto more
        # rows, keeping the cursor's row and moving the rows above it up: with lines written
        # before the installer, a part of the old line left behind would stay in sight.
        self.installer.attach(self.big)
        tmux = ["tmux", "-L", f"resize-{os.getpid()}", "-f", "/dev/null"]
        self.addCleanup(subprocess.run, tmux + ["kill-server"], stderr=subprocess.DEVNULL)
        command = f"printf 'one\\ntwo\\n'; cd {self.game} && exec {self.installer.executable}"
        subprocess.run(tmux + ["new-session", "-d", "-x", "100", "-y", "10", command],
                       env=self.installer.env, check=True)

        def pane():
            return subprocess.run(tmux + ["capture-pane", "-p"], capture_output=True,
                                  check=True).stdout.decode().split("\n")

        def wait_for(pattern):
            deadline = time.monotonic() + RUN_TIMEOUT
            while not any(re.search(pattern, line) for line in pane()):
                self.assertLess(time.monotonic(), deadline, pane())
                time.sleep(0.02)

        wait_for(r"Patch is being installed\. Please wait\.\.\.  \[#*\.+\] +\d+%")
        subprocess.run(tmux + ["resize-window", "-x", "40"], check=True)
        wait_for(re.escape(SUCCESS))
        shown = [line for line in pane() if line.strip()]
        self.assertEqual(shown[-1], f"{SUCCESS}  100%")
        self.assertFalse([line for line in shown if "Patch is being" in line or "[" in line],
                         shown)
        subprocess.run(tmux + ["send-keys", "k"], check=True)
        self.assertEqual(snapshot(self.game)["curver.txt"], b"15\r\nonline")


def process_state(pid):
    """The state letter of /proc/<pid>/stat: R, S, Z..."""
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0]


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
        self.assertEqual(result.returncode, EXIT["INSTALLED"], result.stderr)
        self.assertTrue(result.stdout.decode().endswith(SUCCESS + "\n"))
        self.assertPatched()
        self.assertEqual(os.listdir(self.elsewhere), [])

    def test_home_wine_is_the_prefix_without_wineprefix(self):
        del self.installer.env["WINEPREFIX"]
        os.symlink(self.prefix, os.path.join(self.installer.home, ".wine"))
        self.user_reg(install_path="C:\\Games\\Quillmoor\\zorva.exe")
        result = self.installer.run(self.elsewhere)
        self.assertEqual(result.returncode, EXIT["INSTALLED"], result.stderr)
        self.assertPatched()

    def test_the_prompt_takes_only_a_folder_that_holds_the_game(self):
        other = os.path.join(self.tmp, "Other Game")
        elsewhere = os.path.realpath(self.elsewhere)
        no_game = "No game in {} (it needs zorva.exe and data\\game.ini)"
        none_chosen = "Nothing was done: no game folder was chosen."
        rows = [
            # (aPaths, answers, folder offered, lines after the prompt, folder patched)
            ("C:\\Games\\Quillmoor?D:\\Elsewhere", "y", self.game, [], self.game),
            ("C:\\Games\\Quillmoor", "YES", self.game, [], self.game),
            (None, "y", elsewhere, [no_game.format(elsewhere), none_chosen], None),
            ("C:\\Games\\Quillmoor", "\n", self.game, [none_chosen], None),
            ("C:\\Games\\Quillmoor", "", self.game, [none_chosen], None),
            ("C:\\Games\\Quillmoor", "/no/such/folder\n" + other, self.game,
             ["No such folder: /no/such/folder"], other),
            ("C:\\Games\\Quillmoor", f"{self.game}/zorva.exe", self.game,
             [f"Not a folder: {self.game}/zorva.exe", none_chosen], None),
            ("C:\\Games\\Quillmoor", "/\n", self.game, [no_game.format("/"), none_chosen],
             None),
            ("C:\\Games\\Quillmoor", "C:\\\nc:\\games\\QUILLMOOR", self.game,
             [no_game.format("C:\\")], self.game),
            ("C:\\Games\\Quillmoor", other + "/", self.game, [], other),
        ]
        for a_paths, answers, offered, said, patched in rows:
            with self.subTest(a_paths=a_paths, answers=answers):
                for folder in (self.game, other):
                    shutil.rmtree(folder, ignore_errors=True)
                    make_game(folder)
                shutil.rmtree(self.elsewhere)
                make_game(self.elsewhere, {"zorva.exe": b"game"})
                os.remove(os.path.join(self.elsewhere, "Data", "Game.ini"))  # no probe match
                self.user_reg(a_paths=a_paths)
                stdin = (answers + "\n").encode() if answers else b""
                result = self.installer.run(self.elsewhere, stdin=stdin)
                self.assertEqual(result.returncode,
                                 EXIT["INSTALLED"] if patched else EXIT["CANCELLED"],
                                 result.stderr)
                out = result.stdout.decode()
                self.assertTrue(out.startswith(f"{CHOOSE_FOLDER}\n  {os.path.realpath(offered)}\n"),
                                out)
                told = [line for line in out.splitlines()
                        if line.startswith(("No ", "Not ", "Nothing"))]
                self.assertEqual(told, said, out)
                self.assertEqual(SUCCESS in out, patched is not None, out)
                if patched is None:
                    self.assertNotIn(EXTRACTING, out)
                for folder in (self.game, other):
                    ini = snapshot(folder)["Data/Game.ini"]
                    self.assertEqual(ini, b"new ini" if folder == patched else b"old ini")
                self.assertEqual(snapshot(self.elsewhere)["curver.txt"], b"14\nonline")

    def assertPatched(self):
        files = snapshot(self.game)
        self.assertEqual(files["Data/Game.ini"], b"new ini")
        self.assertEqual(files["curver.txt"], b"15\r\nonline")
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
