#!/usr/bin/env python3
"""Installing a patch with differences against installing the same update with whole contents,
side by side in interleaved rounds: wall time, peak memory (resident and anonymous) and the
package sizes. Both packages come from make_patch on the same two folders, one with
--no-differences. The folders: a game whose 'engine' (a program-like file of --program-mib
MiB) changed in scattered places with insertions that shift the rest, and an archive of text
members, a third of them edited.

usage: difference_install_bench.py --tools BUILD/tools --installer BUILD/bin/patch_installer
                                   --work DIR [--rounds N] [--program-mib 32]
Targets: the difference install no slower than the whole one; anonymous peak <= 64 MiB.
"""
import argparse
import filecmp
import os
import random
import shutil
import statistics
import subprocess
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from install_bench import cpu_features, timed  # noqa: E402

MIB = 1 << 20


def program_bytes(rng, size):
    """Bytes shaped like x86 code: short runs of common opcodes, relative calls, constants."""
    opcodes = [b"\x55", b"\x89\xe5", b"\x8b\x45", b"\x83\xec", b"\xc3", b"\x90", b"\x31\xc0",
               b"\x48\x8b", b"\x0f\x84", b"\x74", b"\x75", b"\x5d", b"\x50", b"\x58"]
    out = bytearray()
    while len(out) < size:
        choice = rng.random()
        if choice < 0.15:
            out += b"\xe8" + rng.randrange(-(1 << 20), 1 << 20).to_bytes(4, "little", signed=True)
        elif choice < 0.25:
            out += rng.randrange(1 << 16).to_bytes(4, "little")
        else:
            out += rng.choice(opcodes) + bytes([rng.randrange(256)])
    return bytes(out[:size])


def changed_program(rng, old):
    """A new release: every 64 KiB or so an edit, some inserting bytes that move the rest."""
    out, at = bytearray(), 0
    while at < len(old):
        step = rng.randrange(32 * 1024, 96 * 1024)
        out += old[at:at + step]
        at += step
        if rng.random() < 0.5:
            out += program_bytes(rng, rng.randrange(16, 400))  # inserted code
        else:
            at += rng.randrange(8, 64)                         # a few bytes rewritten
            out += program_bytes(rng, rng.randrange(8, 64))
    return bytes(out)


def text_member(rng, index):
    words = ["stone", "moss", "river", "torch", "gate", "quill", "moor", "lantern", "ember"]
    return ("\n".join(f"line {index}.{i}: " + " ".join(rng.choice(words) for _ in range(12))
                      for i in range(300))).encode()


def make_folders(work, program_mib, rng):
    old, new = os.path.join(work, "old"), os.path.join(work, "new")
    for folder in (old, new):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(os.path.join(folder, "data"))
        os.makedirs(os.path.join(folder, "bin"))
    engine = program_bytes(rng, program_mib * MIB)
    members = {f"scripts/s{i:03}.txt": text_member(rng, i) for i in range(300)}
    new_members = dict(members)
    for name in list(members)[::3]:
        text = members[name]
        cut = rng.randrange(len(text))
        new_members[name] = text[:cut] + b" edited " + text[cut + 20:]
    for folder, engine_bytes, archive, version in ((old, engine, members, 14),
                                                   (new, changed_program(rng, engine), new_members, 15)):
        for name, data in {"zorva.exe": b"MZ game", os.path.join("data", "game.ini"): b"[game]",
                           os.path.join("bin", "engine.dll"): engine_bytes,
                           "curver.txt": f"{version}\r\nonline".encode()}.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        with zipfile.ZipFile(os.path.join(folder, "data", "scripts.zip"), "w",
                             zipfile.ZIP_DEFLATED) as zf:
            for name, data in archive.items():
                zf.writestr(name, data)
    return old, new


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tools", required=True)
    parser.add_argument("--installer", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--program-mib", type=int, default=32)
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    print(cpu_features(), flush=True)
    old, new = make_folders(work, args.program_mib, random.Random(31))

    installers, sizes = {}, {}
    for kind, options in (("whole", ["--no-differences"]), ("difference", [])):
        out = os.path.join(work, f"patch-{kind}")
        shutil.rmtree(out, ignore_errors=True)
        subprocess.run([os.path.join(args.tools, "make_patch"), "--linux-installer",
                        os.path.abspath(args.installer), "-o", out, *options, old, new],
                       check=True, stdout=subprocess.DEVNULL)
        installers[kind] = os.path.join(out, "patch_installer")
        sizes[kind] = os.path.getsize(os.path.join(out, "patch.pkg"))

    game = os.path.join(work, "game")
    times = {kind: [] for kind in installers}
    memory = {kind: [] for kind in installers}
    for round_ in range(args.rounds):
        order = list(installers) if round_ % 2 == 0 else list(reversed(installers))
        for kind in order:
            shutil.rmtree(game, ignore_errors=True)
            shutil.copytree(old, game)
            os.sync()
            wall, peaks = timed([installers[kind], "--yes"], cwd=game, sample_memory=True)
            times[kind].append(wall)
            memory[kind].append(peaks)
            if round_ == 0 and not filecmp.cmp(os.path.join(game, "bin", "engine.dll"),
                                               os.path.join(new, "bin", "engine.dll"), shallow=False):
                raise SystemExit(f"{kind}: the installed engine differs from NEW's")

    print(f"\n== engine {args.program_mib} MiB, archive of 300 members (100 edited); "
          f"{args.rounds} interleaved rounds (seconds: minimum / median)")
    for kind in installers:
        anonymous = max(s["RssAnon"] for s in memory[kind]) / 1024
        resident = max(s["VmHWM"] for s in memory[kind]) / 1024
        print(f"  {kind:10s} package {sizes[kind]:>11,} bytes   {min(times[kind]):6.2f} / "
              f"{statistics.median(times[kind]):6.2f} s   peak resident {resident:5.1f} MiB, "
              f"anonymous {anonymous:5.1f} MiB (target <= 64)")
    ratio_min = min(times["difference"]) / min(times["whole"])
    ratio_median = statistics.median(times["difference"]) / statistics.median(times["whole"])
    print(f"  difference / whole: time {ratio_min:.2f} / {ratio_median:.2f} (target <= 1.00), "
          f"package {sizes['difference'] / sizes['whole']:.2f}")


if __name__ == "__main__":
    main()
