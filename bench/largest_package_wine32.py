#!/usr/bin/env python3
"""Finds the largest package that the shipped 32-bit installer installs under 32-bit Wine: the
package is mapped with the image and decoded into one buffer beside it, so the address space
of the 32-bit process bounds the package and its payload together. Each trial carries one
incompressible file (so that the package is as large as the payload) in the product, installs
it into a fresh game folder under xvfb and 32-bit Wine, and counts as installed once the folder
holds the file and the new curver.txt. The payload grows by --step until a trial fails, then
the boundary is halved down to --resolution. Not part of CI: a trial near the limit moves
gigabytes and takes minutes (many more in scripts/guest-run's emulated machine, which runs it
where this kernel runs no 32-bit code).

usage: largest_package_wine32.py [--product EXE] [--attach TOOL] [--work FOLDER]
                                 [--start MIB] [--step MIB] [--resolution MIB] [--max MIB]
                                 [--time-scale FACTOR]
The result line: the largest package (and payload) installed, and the smallest that failed;
tools/make_patch/package_limits.h holds the limit that make_patch enforces.
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
sys.path.insert(0, os.path.join(ROOT, "resources"))
import package_writer  # noqa: E402
from resource_ids import PATCHDATA_ARGUMENT  # noqa: E402

MIB = 1 << 20
OLD_STAMP = b"1\r\nonline"
NEW_VERSION = 2
GAME = {
    "zorva.exe": b"MZ stand-in for the game",
    "data/game.ini": b"[game]\r\nlanguage=en\r\n",
    "curver.txt": OLD_STAMP,
}


def write_game(folder):
    shutil.rmtree(folder, ignore_errors=True)
    for name, content in GAME.items():
        path = os.path.join(folder, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(content)


def make_installer(args, payload_mib, folder):
    """The product carrying a package of one random file of payload_mib MiB: (path, package
    bytes, payload bytes)."""
    content = os.urandom(payload_mib * MIB)
    payload = package_writer.serialize_payload(NEW_VERSION, files=[("big.bin", content)])
    del content
    # The fastest encoder level: random bytes do not compress at any level.
    package = package_writer.write_package(payload, x86_filter=False, preset=0)
    sizes = (len(package), len(payload))
    del payload
    package_path = os.path.join(folder, "trial.pkg")
    with open(package_path, "wb") as out:
        out.write(package)
    del package
    installer = os.path.join(folder, "trial_installer.exe")
    subprocess.run([args.attach, "-o", installer, args.product, PATCHDATA_ARGUMENT + "=" + package_path],
                   check=True, stdout=subprocess.DEVNULL)
    os.remove(package_path)
    return installer, sizes[0], sizes[1]


def installed(game, payload_mib):
    try:
        with open(os.path.join(game, "curver.txt"), "rb") as f:
            stamp = f.read()
        return (stamp.split(b"\r\n")[0] == str(NEW_VERSION).encode()
                and os.path.getsize(os.path.join(game, "big.bin")) == payload_mib * MIB)
    except OSError:
        return False


def resident_bytes(marker):
    """The largest resident set among the processes whose command line names `marker`."""
    largest = 0
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                if marker.encode() not in f.read():
                    continue
            with open("/proc/%s/status" % pid) as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        largest = max(largest, int(line.split()[1]) * 1024)
        except OSError:
            continue
    return largest


def trial(args, payload_mib, environment):
    """(installed, package bytes, seconds, peak resident bytes) of one trial."""
    folder = os.path.join(args.work, "trial")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    installer, package_size, payload_size = make_installer(args, payload_mib, folder)
    game = os.path.join(folder, "Quillmoor")
    write_game(game)
    # Generous: the install of 600 MiB took under a minute by hand on a machine that runs 32-bit
    # code; an emulated guest's processors are many times slower (--time-scale).
    limit = (120 + payload_mib / 5) * args.time_scale
    started = time.monotonic()
    process = subprocess.Popen(["xvfb-run", "-a", os.path.join(ROOT, "scripts", "wine-run"),
                                installer], cwd=game, env=environment,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ok, peak = False, 0
    while time.monotonic() - started < limit:
        peak = max(peak, resident_bytes("trial_installer.exe"))
        if installed(game, payload_mib):
            ok = True
            break
        if process.poll() is not None:  # ended without installing: it did not even start
            break
        time.sleep(0.5)
    seconds = time.monotonic() - started
    # The installer waits on its dialog after success, and on a message box after a failure.
    subprocess.run(["/usr/lib/wine/wineserver", "-k"], env=environment,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["/usr/lib/wine/wineserver", "-w"], env=environment)
    process.wait()
    shutil.rmtree(folder, ignore_errors=True)
    print("payload %5d MiB, package %13s bytes: %s in %.0f s, peak resident %d MB"
          % (payload_mib, format(package_size, ","), "installed" if ok else "FAILED", seconds,
             peak // 1_000_000), flush=True)
    return ok, package_size + payload_size


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--product", default=os.path.join(ROOT, "build/win32/patch_installer.exe"))
    parser.add_argument("--attach", default=os.path.join(ROOT, "build/linux/tools/attach_resources"))
    parser.add_argument("--work", default=os.path.join(ROOT, "build/bench-wine32"))
    parser.add_argument("--start", type=int, default=600, help="first payload, MiB")
    parser.add_argument("--step", type=int, default=256, help="growth until a failure, MiB")
    parser.add_argument("--resolution", type=int, default=16, help="MiB")
    parser.add_argument("--max", type=int, default=4000, help="largest payload tried, MiB")
    parser.add_argument("--time-scale", type=float, default=1,
                        help="how many times longer a trial may take than on a real machine")
    args = parser.parse_args()
    for tool in (args.product, args.attach):
        if not os.path.isfile(tool):
            sys.exit("%s is not built (the win32 and linux presets build them)" % tool)
    try:
        wine32 = subprocess.run(["/usr/lib/wine/wine", "--version"], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL).returncode == 0
    except OSError:
        wine32 = False
    if not wine32:
        sys.exit("32-bit Wine does not run here (wine32:i386 missing, or a kernel without 32-bit"
                 " code); this benchmark needs it: run it in a guest machine, bash scripts/guest-run"
                 " python3 bench/largest_package_wine32.py --work /tmp/bench-wine32")
    os.makedirs(args.work, exist_ok=True)
    environment = dict(os.environ, WINEPREFIX=os.path.join(os.path.abspath(args.work), "wineprefix"))

    good, bad = None, None  # (payload MiB, package and payload bytes)
    size = args.start
    while size <= args.max:
        ok, total = trial(args, size, environment)
        if not ok:
            bad = (size, total)
            break
        good = (size, total)
        size += args.step
    low = good[0] if good else 0
    high = bad[0] if bad else None
    while high is not None and high - low > args.resolution:
        middle = (low + high) // 2
        ok, total = trial(args, middle, environment)
        if ok:
            low, good = middle, (middle, total)
        else:
            high, bad = middle, (middle, total)
    print("largest installed: %s; smallest failed: %s" % (
        "payload %d MiB, package and payload %s bytes" % (good[0], format(good[1], ",")) if good
        else "none",
        "payload %d MiB, package and payload %s bytes" % (bad[0], format(bad[1], ",")) if bad
        else "none up to --max"))


if __name__ == "__main__":
    main()
