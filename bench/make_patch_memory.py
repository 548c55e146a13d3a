#!/usr/bin/env python3
"""make_patch's peak memory and package size on a game folder with one large file added,
against its peers measured in the same run: xz's raw encoder with the package's settings (the
encoder's own memory, which make_patch may exceed by at most 160 MiB) and `xz -9e` of the
files the patch carries (the package's size). Not a test: each size takes minutes to hours.

usage: make_patch_memory.py --make-patch BUILD/tools/make_patch --work FOLDER [MB ...]
  MB    sizes of the added file in megabytes (default: 160 1000)
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_GAME = os.path.join(HERE, "..", "resources", "demo", "make_game.py")
PACKAGE_SETTINGS = ["--format=raw", "--x86", "--lzma1=preset=8,dict=32MiB,lc=3,lp=0,pb=2"]
ALLOWED_ABOVE_ENCODER = 160 << 20


def write_added_file(path, megabytes):
    """Half incompressible (textures, sounds), half repetitive text with variations (scripts,
    tables), in 1 MiB pieces, so the encoder works as on a game's data."""
    rng = random.Random(megabytes)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(500)]
    with open(path, "wb") as f:
        for piece in range(megabytes):
            if piece % 2:
                f.write(rng.randbytes(1 << 20))
            else:
                text = b" ".join(rng.choice(words) for _ in range(200_000))
                f.write(text[: 1 << 20])


def peak_rss(command, **options):
    """Runs `command` under /usr/bin/time -v; returns (peak resident bytes, its stdout)."""
    options.setdefault("stdout", subprocess.PIPE)
    run = subprocess.run(["/usr/bin/time", "-v", *command], stderr=subprocess.PIPE, **options)
    if run.returncode != 0:
        sys.exit(f"{command[0]} failed:\n{run.stderr.decode(errors='replace')}")
    kilobytes = int(re.search(rb"Maximum resident set size \(kbytes\): (\d+)", run.stderr).group(1))
    return kilobytes * 1024, run.stdout


def mib(value):
    return f"{value / (1 << 20):,.1f} MiB"


def measure(make_patch, work, megabytes):
    root = os.path.join(work, f"added_{megabytes}mb")
    shutil.rmtree(root, ignore_errors=True)
    old, new = os.path.join(root, "old"), os.path.join(root, "new")
    for version, folder in (("old", old), ("new", new)):
        subprocess.run([sys.executable, MAKE_GAME, version, folder], check=True)
    added = os.path.join(new, "Data", "added.bin")
    write_added_file(added, megabytes)

    patch_peak, summary = peak_rss([make_patch, "-o", os.path.join(root, "patch"), old, new])
    print(f"added file of {megabytes} MB: make_patch peak memory {mib(patch_peak)}", flush=True)
    with open(added, "rb") as source:
        encoder_peak, _ = peak_rss(["xz", *PACKAGE_SETTINGS, "-c"], stdin=source, stdout=subprocess.DEVNULL)
    # The files the patch carries whole, as an author would compress them by hand.
    carried = [os.path.join(root, "patch", "files"), os.path.join(root, "patch", "members")]
    paths = [os.path.join(folder, name) for top in carried for folder, _, names in os.walk(top) for name in names]
    xz_bytes = subprocess.run(["sh", "-c", 'cat "$@" | xz -9e -T1 -c | wc -c', "xz", *sorted(paths)],
                              capture_output=True, check=True).stdout
    package = os.path.getsize(os.path.join(root, "patch", "patch.pkg"))
    xz_size = int(xz_bytes)
    within = patch_peak <= encoder_peak + ALLOWED_ABOVE_ENCODER
    print(f"  make_patch peak memory {mib(patch_peak)}; the encoder's own (xz, same settings) "
          f"{mib(encoder_peak)}; above it {mib(patch_peak - encoder_peak)} "
          f"({'within' if within else 'OVER'} the 160 MiB allowed)")
    print(f"  package {package:,} bytes; xz -9e of the carried files {xz_size:,} bytes "
          f"({package / xz_size:.3f} times)")
    for line in summary.decode(errors="replace").splitlines():
        if line.strip().startswith("took"):
            print(" " + line)
    shutil.rmtree(root, ignore_errors=True)
    return within


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--make-patch", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("megabytes", nargs="*", type=int, default=[160, 1000])
    arguments = parser.parse_args()
    os.makedirs(arguments.work, exist_ok=True)
    results = [measure(os.path.abspath(arguments.make_patch), arguments.work, size) for size in arguments.megabytes]
    sys.exit(0 if all(results) else 1)


if __name__ == "__main__":
    main()
