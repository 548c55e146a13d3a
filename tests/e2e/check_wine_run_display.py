#!/usr/bin/env python3
"""wine-run without a display: a GUI program is refused with a message and a non-zero exit
before Wine starts, and the game folder it would have patched stays as it was. The scenarios,
which run after this test in the same prefix, show that the prefix still works.

usage: check_wine_run_display.py WINE_RUN INSTALLER
"""
import os
import subprocess
import sys
import tempfile
import unittest

WINE_RUN, INSTALLER = (os.path.abspath(path) for path in sys.argv[1:3])
CANNOT_RUN = 125
GAME = {"zorva.exe": b"MZ stand-in", "data/game.ini": b"[game]\r\n", "curver.txt": b"14\r\nonline"}


def tree(root):
    found = {}
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = f.read()
    return found


class WineRunWithoutDisplay(unittest.TestCase):
    def test_a_gui_program_is_refused_and_nothing_changes(self):
        with tempfile.TemporaryDirectory() as game:
            for name, content in GAME.items():
                os.makedirs(os.path.dirname(os.path.join(game, name)), exist_ok=True)
                with open(os.path.join(game, name), "wb") as f:
                    f.write(content)
            before = tree(game)
            environment = {k: v for k, v in os.environ.items()
                           if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
            run = subprocess.run([WINE_RUN, INSTALLER], cwd=game, env=environment,
                                 capture_output=True, text=True, timeout=60)
            self.assertEqual(run.returncode, CANNOT_RUN, run.stderr)
            self.assertIn("GUI program and there is no display", run.stderr)
            self.assertEqual(tree(game), before)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
