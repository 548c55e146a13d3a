"""make_patch signing the Windows installer: a throw-away code-signing certificate made with
openssl, the signature checked by osslsigncode, the package and the version resource read back
from the signed file, and the signed installer run under Wine, silently, on a copy of OLD.

Paths come from the environment (set by CTest): MAKE_PATCH, PE_FIXTURES, SOURCE_ROOT.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

MAKE_PATCH = os.environ["MAKE_PATCH"]
SOURCE_ROOT = os.environ["SOURCE_ROOT"]
# The installer Wine can run here (wine64); the fixture when it has not been built.
WIN64_INSTALLER = os.path.join(SOURCE_ROOT, "build", "win64", "patch_installer.exe")
WINDOWS_FIXTURE = os.path.join(os.environ["PE_FIXTURES"], "pe_fixture_x86_64.exe")
WINE_RUN = os.path.join(SOURCE_ROOT, "scripts", "wine-run")
sys.path.insert(0, os.path.join(SOURCE_ROOT, "tests", "pe_format"))
import check_pe  # noqa: E402
from resource_ids import PATCHDATA  # noqa: E402  (beside check_pe on its path)

PASSWORD = "correct horse battery"
OLD = {"zorva.exe": b"game 1.4", "data/game.ini": b"[game]\r\n", "readme.txt": b"old",
       "gone.txt": b"gone", "curver.txt": b"14\r\nonline"}
NEW = {"zorva.exe": b"game 1.5", "data/game.ini": b"[game]\r\n", "readme.txt": b"new readme",
       "data/maps/harbour.map": b"harbour", "curver.txt": b"15\r\nonline"}


def write_tree(root, files):
    for name, content in files.items():
        path = os.path.join(root, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)


def read_tree(root):
    tree = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                tree[os.path.relpath(path, root).replace(os.sep, "/")] = f.read()
    return tree


class SignedWindowsInstaller(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for tool in ("openssl", "osslsigncode"):
            if shutil.which(tool) is None:
                raise unittest.SkipTest("no " + tool)
        cls.tmp = tempfile.mkdtemp(prefix="signing-")
        cls.installer = WIN64_INSTALLER if os.path.exists(WIN64_INSTALLER) else WINDOWS_FIXTURE
        if not os.path.exists(cls.installer):
            raise unittest.SkipTest("no Windows executable to sign")
        cls.old, cls.new = os.path.join(cls.tmp, "old"), os.path.join(cls.tmp, "new")
        write_tree(cls.old, OLD)
        write_tree(cls.new, NEW)
        # A self-signed certificate for code signing, and its PKCS#12 with the key.
        key, cert = os.path.join(cls.tmp, "key.pem"), os.path.join(cls.tmp, "cert.pem")
        cls.certificate, cls.pkcs12 = cert, os.path.join(cls.tmp, "signer.p12")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                        "-out", cert, "-days", "2", "-subj", "/CN=Brelvane test signer",
                        "-addext", "extendedKeyUsage=codeSigning"], check=True,
                       capture_output=True)
        subprocess.run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", cert, "-out",
                        cls.pkcs12, "-passout", "pass:" + PASSWORD], check=True,
                       capture_output=True)
        cls.password_file = os.path.join(cls.tmp, "password.txt")
        with open(cls.password_file, "w") as f:
            f.write(PASSWORD + "\n")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, True)

    def make_patch(self, name, *options, password=None, new=None):
        output = os.path.join(self.tmp, name)
        environment = dict(os.environ)
        environment.pop("MAKE_PATCH_SIGN_PASSWORD", None)
        if password is not None:
            environment["MAKE_PATCH_SIGN_PASSWORD"] = password
        run = subprocess.run([MAKE_PATCH, "-o", output, "--windows-installer", self.installer,
                              *options, self.old, new or self.new],
                             capture_output=True, text=True, env=environment)
        return output, run

    def verify(self, path):
        return subprocess.run(["osslsigncode", "verify", "-CAfile", self.certificate, "-in", path],
                              capture_output=True, text=True)

    def test_signed_with_the_password_from_a_file_or_the_environment(self):
        # The author's own file properties for one of them: signed over as well.
        texts = ["--copyright", "\u00a9 2026 Brelvane", "--game-version", "1.5"]
        for how, options, password in [
                ("file", ["--sign-password-file", self.password_file], None),
                ("environment", texts, PASSWORD)]:
            with self.subTest(how):
                output, run = self.make_patch("patch_" + how, "--sign-pkcs12", self.pkcs12,
                                              *options, password=password)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertIn("patch_installer.exe is signed with", run.stdout)
                self.assertIn(" by osslsigncode (SHA-256", run.stdout)
                signed = os.path.join(output, "patch_installer.exe")
                verified = self.verify(signed)
                self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
                self.assertIn("sha256", verified.stdout.lower())
                # The signature covers the package and the version, attached before it.
                with open(signed, "rb") as f:
                    found = check_pe.resources(check_pe.Image(f.read()))
                with open(os.path.join(output, "patch.pkg"), "rb") as f:
                    self.assertEqual(found[PATCHDATA], f.read())
                named = {"copyright": texts[1], "game_version": texts[3]} if texts[0] in options \
                    else {}
                self.assertEqual(check_pe.version_problems(
                    check_pe.version_info(found[(check_pe.RT_VERSION, 1)]), 15, **named), [])

    def test_a_wrong_password_writes_nothing(self):
        output, run = self.make_patch("patch_wrong", "--sign-pkcs12", self.pkcs12,
                                      password="not the password")
        self.assertEqual(run.returncode, 1, run.stdout)
        self.assertIn("cannot sign", run.stderr)
        self.assertNotIn("not the password", run.stderr + run.stdout)
        self.assertFalse(os.path.exists(output))

    def test_a_wrong_password_is_found_before_the_folders_are_compared(self):
        # NEW holds a name that comparing refuses: the password's refusal must come first.
        new = os.path.join(self.tmp, "new beyond ascii")
        write_tree(new, dict(NEW, **{"\u00dcber.txt": b"u"}))
        output, run = self.make_patch("patch_early", "--sign-pkcs12", self.pkcs12, password="not the password",
                                      new=new)
        self.assertEqual(run.returncode, 1, run.stdout)
        self.assertIn("cannot sign the Windows installer; osslsigncode said:", run.stderr)
        self.assertNotIn("0x7F", run.stderr)
        self.assertFalse(os.path.exists(output))
        self.assertEqual([name for name in os.listdir(self.tmp) if ".make_patch-" in name], [])

    def test_without_a_certificate_the_summary_says_unsigned(self):
        output, run = self.make_patch("patch_unsigned")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("patch_installer.exe is unsigned", run.stdout)
        self.assertNotEqual(self.verify(os.path.join(output, "patch_installer.exe")).returncode, 0)

    def test_the_signed_installer_installs_under_wine(self):
        if self.installer != WIN64_INSTALLER or shutil.which("xvfb-run") is None:
            self.skipTest("no win64 installer built, or no Xvfb")
        output, run = self.make_patch("patch_wine", "--sign-pkcs12", self.pkcs12,
                                      password=PASSWORD)
        self.assertEqual(run.returncode, 0, run.stderr)
        game = os.path.join(self.tmp, "game")
        write_tree(game, OLD)
        log = os.path.join(self.tmp, "install.log")
        windows_path = lambda path: "Z:" + path.replace("/", "\\")  # noqa: E731
        installed = subprocess.run(
            ["xvfb-run", "-a", WINE_RUN, os.path.join(output, "patch_installer.exe"), "/S",
             "/LOG=" + windows_path(log), "/D=" + windows_path(game)],
            capture_output=True, text=True, timeout=300)
        self.assertEqual(installed.returncode, 0, installed.stderr)
        expected = dict(NEW)
        expected["curver.txt"] = b"15\r\nonline"
        self.assertEqual(read_tree(game), expected)
        with open(log, "rb") as f:
            lines = f.read().decode().splitlines()
        # The success, then the summary of what changed.
        self.assertIn("Update installed successfully!", lines)
        self.assertTrue(lines[lines.index("Update installed successfully!") + 1].startswith(
            "Changed: "), lines)


if __name__ == "__main__":
    unittest.main()
