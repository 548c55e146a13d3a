#!/usr/bin/env python3
"""make_patch's peak memory and package size on a game folder with one large file added,
against its peers measured in the same run: xz's raw encoder with the package's settings (the
encoder's own memory, which make_patch may exceed by at most 160 MiB) and `xz -9e` of the
files the patch carries (the package's size). Each figure comes with its wall time. Not a
test: each size takes minutes (about 6 minutes per LZMA run of 1,000 MB on 2 busy cores).

The added file is a game update's mix in 1 MiB pieces, in turn: one of incompressible bytes
(compressed sounds and videos), one of text (scripts, 500 made-up words), then six
uncompressed 512x512 RGBA pictures (UI sheets, tilesets: bands of flat colour and of
gradients). It packs to about a sixth, and LZMA at the package's settings takes it at about
2.5 MB/s here, where it takes text alone at 0.6 MB/s: 1,000 MB in minutes instead of hours.

usage: make_patch_memory.py --make-patch BUILD/tools/make_patch --work FOLDER
                            [--windows-installer EXE] [MB ...]
  MB    sizes of the added file in megabytes (default: 160 1000)
  EXE   a Windows installer to carry the package too (default: the attacher tests' PE32
        executable beside the make_patch build, when it is there)
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_GAME = os.path.join(HERE, "..", "resources", "demo", "make_game.py")
PACKAGE_SETTINGS = ["--format=raw", "--x86", "--lzma1=preset=8,dict=32MiB,lc=3,lp=0,pb=2"]
ALLOWED_ABOVE_ENCODER = 160 << 20


MIB = 1 << 20
PICTURE_WIDTH = 512  # 512 x 512 RGBA pixels: 1 MiB


def picture(rng):
    """An uncompressed RGBA picture: eight bands of 64 rows, flat colour and horizontal
    gradients in turn, each band its own colour, the gradients shifted a pixel a row."""
    rows = []
    for band in range(PICTURE_WIDTH // 64):
        red, green, blue = rng.randrange(256), rng.randrange(256), rng.randrange(256)
        if band % 2:
            row = bytes(value for x in range(PICTURE_WIDTH) for value in ((red + x // 4) & 255, green, blue, 255))
            rows += [row[4 * (y % 3):] + row[:4 * (y % 3)] for y in range(64)]
        else:
            rows += [bytes((red, green, blue, 255)) * PICTURE_WIDTH] * 64
    return b"".join(rows)


def write_added_file(path, megabytes):
    """The mix the module's text describes, in 1 MiB pieces."""
    rng = random.Random(megabytes)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(500)]
    with open(path, "wb") as f:
        for piece in range(megabytes):
            if piece % 8 == 0:
                f.write(rng.randbytes(MIB))
            elif piece % 8 == 1:
                f.write(b" ".join(rng.choice(words) for _ in range(200_000))[:MIB])
            else:
                f.write(picture(rng))


def peak_rss(command, **options):
    """Runs `command` under /usr/bin/time -v; returns (peak resident bytes, its stdout, seconds)."""
    options.setdefault("stdout", subprocess.PIPE)
    started = time.monotonic()
    run = subprocess.run(["/usr/bin/time", "-v", *command], stderr=subprocess.PIPE, **options)
    seconds = time.monotonic() - started
    if run.returncode != 0:
        sys.exit(f"{command[0]} failed:\n{run.stderr.decode(errors='replace')}")
    kilobytes = int(re.search(rb"Maximum resident set size \(kbytes\): (\d+)", run.stderr).group(1))
    return kilobytes * 1024, run.stdout, seconds


def in_background(work):
    """Runs `work` on a thread; the returned function waits for it and gives its result."""
    result = {}
    thread = threading.Thread(target=lambda: result.setdefault("value", work()))
    thread.start()
    return lambda: (thread.join(), result["value"])[1]


def mib(value):
    return f"{value / (1 << 20):,.1f} MiB"


def measure(make_patch, windows_installer, work, megabytes):
    root = os.path.join(work, f"added_{megabytes}mb")
    shutil.rmtree(root, ignore_errors=True)
    old, new = os.path.join(root, "old"), os.path.join(root, "new")
    for version, folder in (("old", old), ("new", new)):
        subprocess.run([sys.executable, MAKE_GAME, version, folder], check=True)
    added = os.path.join(new, "Data", "added.bin")
    write_added_file(added, megabytes)

    installers = ["--windows-installer", windows_installer] if windows_installer else []
    patch_peak, summary, patch_seconds = peak_rss([make_patch, "-o", os.path.join(root, "patch"), *installers, old, new])
    print(f"added file of {megabytes} MB: make_patch peak memory {mib(patch_peak)} ({patch_seconds:.0f} s)", flush=True)
    # The two peers use a core each, side by side: neither's figure depends on the other's pace.
    with open(added, "rb") as source:
        encoder = in_background(lambda: peak_rss(["xz", *PACKAGE_SETTINGS, "-c"], stdin=source,
                                                 stdout=subprocess.DEVNULL))
        # The files the patch carries whole, as an author would compress them by hand.
        carried = [os.path.join(root, "patch", "files"), os.path.join(root, "patch", "members")]
        paths = [os.path.join(folder, name) for top in carried for folder, _, names in os.walk(top) for name in names]
        started = time.monotonic()
        xz_bytes = subprocess.run(["sh", "-c", 'cat "$@" | xz -9e -T1 -c | wc -c', "xz", *sorted(paths)],
                                  capture_output=True, check=True).stdout
        xz_seconds = time.monotonic() - started
        encoder_peak, _, encoder_seconds = encoder()
    package = os.path.getsize(os.path.join(root, "patch", "patch.pkg"))
    xz_size = int(xz_bytes)
    within = patch_peak <= encoder_peak + ALLOWED_ABOVE_ENCODER
    print(f"  make_patch peak memory {mib(patch_peak)}; the encoder's own (xz, same settings) "
          f"{mib(encoder_peak)} ({encoder_seconds:.0f} s); above it {mib(patch_peak - encoder_peak)} "
          f"({'within' if within else 'OVER'} the 160 MiB allowed)")
    print(f"  package {package:,} bytes; xz -9e of the carried files {xz_size:,} bytes "
          f"({package / xz_size:.3f} times; {xz_seconds:.0f} s)")
    for line in summary.decode(errors="replace").splitlines():
        if line.strip().startswith("took"):
            print(" " + line)
    shutil.rmtree(root, ignore_errors=True)
    return within


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--make-patch", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--windows-installer")
    parser.add_argument("megabytes", nargs="*", type=int, default=[160, 1000])
    arguments = parser.parse_args()
    make_patch = os.path.abspath(arguments.make_patch)
    windows_installer = arguments.windows_installer
    fixture = os.path.join(os.path.dirname(make_patch), "pe_fixtures", "pe_fixture_i686.exe")
    if windows_installer is None and os.path.exists(fixture):
        windows_installer = fixture
    os.makedirs(arguments.work, exist_ok=True)
    results = [measure(make_patch, windows_installer, arguments.work, size) for size in arguments.megabytes]
    sys.exit(0 if all(results) else 1)


if __name__ == "__main__":
    main()
