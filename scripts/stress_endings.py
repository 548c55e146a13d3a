#!/usr/bin/env python3
"""Ends the Linux edition at random moments with the signals a player or a system sends
(SIGINT, SIGHUP, SIGTERM, SIGQUIT) and checks every ending: exit code 4 (or the signal's own
end, before the installer handles it) with the game wholly as it was, or exit code 0 with the
game wholly updated, never a staging file left. Random
timings, so not part of CI: run it by hand after a change to the worker or the commit.

    scripts/isolated python3 scripts/stress_endings.py [--runs N] [--build build/linux] [--seed S]

(in a process namespace of its own, so that no other "zorva.exe" on the machine stops it).
"""
import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIGNALS = [signal.SIGINT, signal.SIGHUP, signal.SIGTERM, signal.SIGQUIT]

sys.path.insert(0, os.path.join(ROOT, "resources"))
import resource_ids  # noqa: E402


def write(path, data):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def snapshot(root):
    files = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, root)] = f.read()
    return files


def make_world(build, work):
    """The old game, the new one as a successful run leaves it, and the installer."""
    rng = random.Random(1)
    old = os.path.join(work, "old")
    write(os.path.join(old, "zorva.exe"), b"old exe")
    write(os.path.join(old, "data", "game.ini"), b"old ini")
    write(os.path.join(old, "curver.txt"), b"14\nonline")
    with zipfile.ZipFile(os.path.join(old, "data", "pack.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("keep.txt", b"kept")
    src = os.path.join(work, "src")
    manifest = ["version 15", "archive data\\pack.zip"]
    for i in range(8):
        write(os.path.join(src, f"m{i}"), rng.randbytes(1 << 20))
        manifest.append(f"member m{i}.bin = m{i}")
    for i in range(16):
        write(os.path.join(src, f"f{i}"), rng.randbytes(1 << 20))
        manifest.insert(1, f"file data\\f{i}.bin = f{i}")
    manifest.insert(1, "file zorva.exe = exe")
    write(os.path.join(src, "exe"), b"new exe")
    write(os.path.join(src, "patch.manifest"), ("\n".join(manifest) + "\n").encode())
    package = os.path.join(work, "patch.pkg")
    subprocess.run([os.path.join(build, "tools", "build_package"),
                    os.path.join(src, "patch.manifest"), package],
                   check=True, stdout=subprocess.DEVNULL)
    installer = os.path.join(work, "patch_installer")
    messages = os.path.join(ROOT, "resources", "messages.txt")
    subprocess.run([os.path.join(build, "tools", "attach_resources"), "-o", installer,
                    os.path.join(build, "bin", "patch_installer"),
                    f"{resource_ids.PATCHDATA_ARGUMENT}={package}",
                    f"{resource_ids.MESSAGES_ARGUMENT}={messages}"],
                   check=True, stdout=subprocess.DEVNULL)
    new = os.path.join(work, "new")
    shutil.copytree(old, new)
    subprocess.run([installer, "--yes"], cwd=new, check=True, stdout=subprocess.DEVNULL)
    return old, new, installer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=200)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "linux"))
    parser.add_argument("--seed", type=int, default=None)
    options = parser.parse_args()
    seed = options.seed if options.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    work = tempfile.mkdtemp(prefix="stress-endings-")
    try:
        old, new, installer = make_world(options.build, work)
        started = time.monotonic()
        subprocess.run([installer, "--yes"], cwd=shutil.copytree(old, os.path.join(work, "t")),
                       check=True, stdout=subprocess.DEVNULL)
        span = time.monotonic() - started
        before, after = snapshot(old), snapshot(new)
        counts = {"cancelled": 0, "completed": 0}
        for run in range(options.runs):
            game = os.path.join(work, f"run{run}")
            shutil.copytree(old, game)
            sig = rng.choice(SIGNALS)
            delay = rng.uniform(0, span * 1.2)
            process = subprocess.Popen([installer, "--yes"], cwd=game, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            time.sleep(delay)
            process.send_signal(sig)
            out, err = process.communicate(timeout=120)
            now = snapshot(game)
            label = f"run {run}: {signal.Signals(sig).name} after {delay * 1000:.0f} ms"
            left = [n for n in now if n.endswith(".updtmp")]
            # A signal before the handlers are in place ends the process as the system
            # would: nothing has been written by then.
            if left or process.returncode not in (0, 4, -sig) or \
                    now != (after if process.returncode == 0 else before):
                print(f"{label}: exit {process.returncode}, staging {left}\n{out!r}\n{err!r}")
                print(f"seed {seed}")
                return 1
            counts["completed" if process.returncode == 0 else "cancelled"] += 1
            shutil.rmtree(game)
        print(f"seed {seed}: {options.runs} runs over {span * 1000:.0f} ms, "
              f"{counts['cancelled']} cancelled, {counts['completed']} completed; all whole")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
