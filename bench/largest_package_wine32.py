#!/usr/bin/env python3
"""Finds the largest package that the shipped 32-bit installer installs under 32-bit Wine: the
package is mapped with the image, in one piece of the 32-bit process's address space, while the
payload streams through a window of fixed size. Each trial carries one incompressible file (so
that the package is as large as the payload) in the product and runs it silently in a fresh
game folder under xvfb and 32-bit Wine. The search probes: a trial passes once the installer
writes the payload (see PROBE_BYTES). The payload grows by --step until a probe fails, then the
boundary is halved down to --resolution, and the largest that passed is installed in full: it
counts once the folder holds the file and the new curver.txt. Not part of CI: a trial near the
limit moves gigabytes and takes minutes. Where this kernel runs no 32-bit code, each trial is
made here and installed in scripts/guest-run's emulated machine (many times slower), whose Wine
prefix the first trial makes and keeps as --work's wineprefix.tar for the next.

usage: largest_package_wine32.py [--product EXE] [--attach TOOL] [--encoder TOOL] [--work FOLDER]
                                 [--start MIB] [--step MIB] [--resolution MIB] [--max MIB]
                                 [--time-scale FACTOR]
The result line: the largest package (and payload) installed, and the smallest that failed;
tools/make_patch/package_limits.h holds the limit that make_patch enforces.
"""
import argparse
import hashlib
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
# A probe ends once the installer has written this much of the payload: by then the package,
# mapped with the image, has been checked whole and the decoder's memory taken; the rest streams
# through a window of fixed size, so a larger package asks for no more address space.
PROBE_BYTES = 16 * MIB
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


def write_trial_package(payload_mib, folder, encoder):
    """The package of one random file of payload_mib MiB in folder: (path, package bytes,
    payload bytes). Random bytes do not compress, so the package is as large as the payload; the
    literal encoder makes gigabytes of them in minutes, where liblzma's encoder, which still
    searches them for matches, takes an hour."""
    content = os.urandom(payload_mib * MIB)
    payload = package_writer.serialize_payload(NEW_VERSION, files=[("big.bin", content)])
    del content
    payload_size = len(payload)
    payload_path, stream_path = os.path.join(folder, "payload.bin"), os.path.join(folder, "stream.lzma")
    with open(payload_path, "wb") as out:
        out.write(payload)
    del payload
    subprocess.run([encoder, payload_path, stream_path], check=True)
    os.remove(payload_path)
    package_path = os.path.join(folder, "trial.pkg")
    digest = hashlib.sha1()
    with open(package_path, "wb") as out, open(stream_path, "rb") as stream:
        header = package_writer.package_header(payload_size, x86_filter=False)
        digest.update(header)
        out.write(header)
        for block in iter(lambda: stream.read(16 * MIB), b""):
            digest.update(block)
            out.write(block)
        out.write(digest.digest())
    os.remove(stream_path)
    return package_path, os.path.getsize(package_path), payload_size


def make_installer(args, payload_mib, folder):
    """The product carrying a package of one random file of payload_mib MiB: (path, package
    bytes, payload bytes)."""
    package_path, package_size, payload_size = write_trial_package(payload_mib, folder, args.encoder)
    installer = os.path.join(folder, "trial_installer.exe")
    subprocess.run([args.attach, "-o", installer, args.product, PATCHDATA_ARGUMENT + "=" + package_path],
                   check=True, stdout=subprocess.DEVNULL)
    os.remove(package_path)
    return installer, package_size, payload_size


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


def writing_payload(game):
    """Whether the installer has written PROBE_BYTES of the payload's file beside its target."""
    try:
        return os.path.getsize(os.path.join(game, "big.bin.updtmp")) >= PROBE_BYTES
    except OSError:
        return False


def tail_of(path, lines=5):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace").splitlines()[-lines:]
    except OSError:
        return []


def install_and_watch(installer, game, payload_mib, limit, environment, probe):
    """(outcome, seconds, peak resident bytes, lines telling why it failed) of one silent run of
    `installer` in `game`. The outcome: "installed"; "writing", for a probe that ended once the
    payload was being written; or "failed", with the ends of the run's log and of Wine's
    standard error as the why."""
    log, errors = os.path.join(game, "trial.log"), os.path.join(game, "..", "trial.stderr")
    started = time.monotonic()
    with open(errors, "wb") as stderr:
        process = subprocess.Popen(["xvfb-run", "-a", os.path.join(ROOT, "scripts", "wine-run"), installer,
                                    "/S", "/LOG=trial.log"], cwd=game, env=environment,
                                   stdout=subprocess.DEVNULL, stderr=stderr)
    outcome, peak = "failed", 0
    while time.monotonic() - started < limit:
        peak = max(peak, resident_bytes(os.path.basename(installer)))
        if probe and writing_payload(game):
            outcome = "writing"
            break
        if process.poll() is not None:
            if process.returncode == 0 and installed(game, payload_mib):
                outcome = "installed"
            break
        time.sleep(0.5)
    seconds = time.monotonic() - started
    subprocess.run(["/usr/lib/wine/wineserver", "-k"], env=environment,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["/usr/lib/wine/wineserver", "-w"], env=environment)
    process.wait()
    why = []
    if outcome == "failed":
        why = (["exit code %s after %.0f s of at most %.0f" % (process.returncode, seconds, limit)]
               + ["log: " + line for line in tail_of(log)] + ["stderr: " + line for line in tail_of(errors)])
    return outcome, seconds, peak, why


def install_in_guest(args, installer, payload_mib, limit, probe):
    """install_and_watch's answer for one run in scripts/guest-run's machine: this script again,
    with --install-trial, in the guest."""
    command = ["bash", os.path.join(ROOT, "scripts", "guest-run"), "python3", os.path.abspath(__file__),
               "--install-trial", installer, "--payload-mib", str(payload_mib), "--limit", str(limit),
               "--prefix-archive", os.path.join(os.path.abspath(args.work), "wineprefix.tar")]
    if probe:
        command.append("--probe")
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                         env=dict(os.environ, GUEST_MEMORY=os.environ.get("GUEST_MEMORY", "12G")))
    result, why = None, []
    for line in run.stdout.splitlines():
        if line.startswith("trial result: "):
            outcome, seconds, peak = line[len("trial result: "):].split()
            result = outcome, float(seconds), int(peak)
        elif line.startswith("trial why: "):
            why.append(line[len("trial why: "):])
    if result is None:
        sys.exit("the guest machine gave no result (exit code %d):\n%s" % (run.returncode, run.stdout[-3000:]))
    return result + (why,)


def guest_trial(args):
    """In the guest: the install of --install-trial into a fresh game folder in the guest's
    memory, with a Wine prefix unpacked from --prefix-archive (made there by the first trial)."""
    environment = dict(os.environ, WINEPREFIX="/tmp/wineprefix")
    if os.path.isfile(args.prefix_archive):
        subprocess.run(["tar", "-xf", args.prefix_archive, "-C", "/tmp"], check=True)
    else:
        subprocess.run(["xvfb-run", "-a", os.path.join(ROOT, "scripts", "wine-run"), "wineboot"],
                       env=environment, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["/usr/lib/wine/wineserver", "-w"], env=environment)
        subprocess.run(["tar", "-cf", args.prefix_archive, "-C", "/tmp", "wineprefix"], check=True)
    folder = "/tmp/trial"
    os.makedirs(folder)
    installer = os.path.join(folder, os.path.basename(args.install_trial))
    shutil.copyfile(args.install_trial, installer)
    game = os.path.join(folder, "Quillmoor")
    write_game(game)
    outcome, seconds, peak, why = install_and_watch(installer, game, args.payload_mib, args.limit,
                                                    environment, args.probe)
    print("trial result: %s %.1f %d" % (outcome, seconds, peak), flush=True)
    for line in why:
        print("trial why: " + line, flush=True)


def trial(args, payload_mib, environment, probe):
    """(passed, package and payload bytes) of one trial, printed with its time and memory: a
    probe passes once the installer writes the payload, a full trial once it has installed."""
    folder = os.path.join(args.work, "trial")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    made = time.monotonic()
    installer, package_size, payload_size = make_installer(args, payload_mib, folder)
    made = time.monotonic() - made
    # Generous: the install of 600 MiB took under a minute on a machine that runs 32-bit code,
    # most of it writing the payload, which a probe does not wait for; an emulated guest's
    # processors are many times slower (--time-scale).
    limit = ((60 + payload_mib / 20) if probe else (120 + payload_mib / 5)) * args.time_scale
    if environment is None:
        outcome, seconds, peak, why = install_in_guest(args, installer, payload_mib, limit, probe)
    else:
        game = os.path.join(folder, "Quillmoor")
        write_game(game)
        outcome, seconds, peak, why = install_and_watch(installer, game, payload_mib, limit, environment, probe)
    shutil.rmtree(folder, ignore_errors=True)
    print("payload %5d MiB, package %13s bytes (made in %.0f s): %s in %.0f s, peak resident %d MB"
          % (payload_mib, format(package_size, ","), made,
             {"installed": "installed", "writing": "writing the payload", "failed": "FAILED"}[outcome],
             seconds, peak // 1_000_000), flush=True)
    for line in why:
        print("    " + line, flush=True)
    return outcome != "failed", package_size + payload_size


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--product", default=os.path.join(ROOT, "build/win32/patch_installer.exe"))
    parser.add_argument("--attach", default=os.path.join(ROOT, "build/linux/tools/attach_resources"))
    parser.add_argument("--encoder", default=os.path.join(ROOT, "build/linux/bench/literal_stream"))
    parser.add_argument("--work", default=os.path.join(ROOT, "build/bench-wine32"))
    parser.add_argument("--start", type=int, default=600, help="first payload, MiB")
    parser.add_argument("--step", type=int, default=256, help="growth until a failure, MiB")
    parser.add_argument("--resolution", type=int, default=16, help="MiB")
    parser.add_argument("--max", type=int, default=4000, help="largest payload tried, MiB")
    parser.add_argument("--time-scale", type=float, default=None,
                        help="how many times longer a trial may take than on a real machine"
                             " (1 here, 10 in the guest machine)")
    # One trial's install, as the guest machine runs it (see install_in_guest).
    parser.add_argument("--install-trial", help=argparse.SUPPRESS)
    parser.add_argument("--payload-mib", type=int, help=argparse.SUPPRESS)
    parser.add_argument("--limit", type=float, help=argparse.SUPPRESS)
    parser.add_argument("--prefix-archive", help=argparse.SUPPRESS)
    parser.add_argument("--probe", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.install_trial:
        guest_trial(args)
        return
    for tool in (args.product, args.attach, args.encoder):
        if not os.path.isfile(tool):
            sys.exit("%s is not built (the win32 and linux presets build them)" % tool)
    try:
        wine32 = subprocess.run(["/usr/lib/wine/wine", "--version"], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL).returncode == 0
    except OSError:
        wine32 = False
    os.makedirs(args.work, exist_ok=True)
    if wine32:
        environment = dict(os.environ, WINEPREFIX=os.path.join(os.path.abspath(args.work), "wineprefix"))
    else:
        # Each trial is made here, at this machine's speed; only its install runs in the guest.
        print("32-bit Wine does not run here (wine32:i386 missing, or a kernel without 32-bit code):"
              " each trial installs in scripts/guest-run's machine", flush=True)
        environment = None
        if not os.path.abspath(args.work).startswith(ROOT + os.sep):
            sys.exit("--work must be inside the checkout, the guest machine's only writable folder")
    if args.time_scale is None:
        args.time_scale = 1 if wine32 else 10

    # The search probes; only its answer is installed in full.
    good, bad = None, None  # (payload MiB, package and payload bytes)
    size = args.start
    while size <= args.max:
        ok, total = trial(args, size, environment, probe=True)
        if not ok:
            bad = (size, total)
            break
        good = (size, total)
        size += args.step
    low = good[0] if good else 0
    high = bad[0] if bad else None
    while high is not None and high - low > args.resolution:
        middle = (low + high) // 2
        ok, total = trial(args, middle, environment, probe=True)
        if ok:
            low, good = middle, (middle, total)
        else:
            high, bad = middle, (middle, total)
    if good and not trial(args, good[0], environment, probe=False)[0]:
        sys.exit("payload %d MiB started writing but did not install" % good[0])
    print("largest installed: %s; smallest failed: %s" % (
        "payload %d MiB, package and payload %s bytes" % (good[0], format(good[1], ",")) if good
        else "none",
        "payload %d MiB, package and payload %s bytes" % (bad[0], format(bad[1], ",")) if bad
        else "none up to --max"))


if __name__ == "__main__":
    main()
