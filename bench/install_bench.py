#!/usr/bin/env python3
"""The install benchmark: the Linux edition installing a payload shaped like the shipped one,
at 1x and 4x its size, against the same work done by peers measured in the same run, in
interleaved rounds; the peak memory of the install; the figures printed as ratios.

Peers of the whole install:
  decode alone     xz's raw decoder on the same LZMA stream, the output thrown away
  standard tools   sha1sum, xz, Info-ZIP `zip -9` updates of each archive, rm: the same update
  before           (--baseline) an earlier build of the installer, on the same package
  without fsync    the same install with fsync made a no-op by eatmydata (when installed): what
                   writing the staging files through to the disk before the commit costs

usage: install_bench.py --tools BUILD/tools --installer BUILD/bin/patch_installer --work DIR
                        [--baseline OTHER_INSTALLER] [--rounds N] [--scales 1,4]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "resources"))
from resource_ids import PATCHDATA_ARGUMENT  # noqa: E402

XZ_RAW = ["xz", "--format=raw", "--x86", "--lzma1=dict=32MiB,lc=3,lp=0,pb=2", "-dc"]


def cpu_features():
    flags = set()
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("flags"):
                flags = set(line.split(":", 1)[1].split())
                break
    yes = lambda flag: "yes" if flag in flags else "no"
    return (f"processor: SHA extensions {yes('sha_ni')}, AVX2 {yes('avx2')}, "
            f"SSSE3 {yes('ssse3')}, {os.cpu_count()} cores")


def run(command, **options):
    subprocess.run(command, check=True, **options)


class Scale:
    """The payload, package, game folder and installer of one size, made once and cached."""

    def __init__(self, args, scale):
        self.scale = scale
        self.tools = args.tools
        self.folder = os.path.join(args.work, f"x{scale}")
        payload = os.path.join(self.folder, "payload")
        self.manifest = os.path.join(payload, "manifest.txt")
        self.package = os.path.join(self.folder, "package.pkg")
        self.stream = os.path.join(self.folder, "stream.lzma")
        self.pristine = os.path.join(self.folder, "game")
        self.members = os.path.join(self.folder, "members")
        self.game = os.path.join(self.folder, "run")
        made = os.path.join(self.folder, "made")
        if not os.path.exists(made) or os.path.getmtime(made) < max(
                os.path.getmtime(os.path.join(HERE, n))
                for n in ("make_payload.py", "make_game_folder.py")):
            print(f"== making the {scale}x payload, its package and game folder", flush=True)
            shutil.rmtree(self.folder, ignore_errors=True)
            os.makedirs(self.folder)
            run([sys.executable, os.path.join(HERE, "make_payload.py"), payload, str(scale)])
            run([os.path.join(args.tools, "build_package"), self.manifest, self.package],
                stdout=subprocess.DEVNULL)
            run([sys.executable, os.path.join(HERE, "make_game_folder.py"), self.manifest,
                 self.pristine, self.members])
            with open(self.package, "rb") as f:
                body = f.read()[14:-20]
            with open(self.stream, "wb") as f:
                f.write(body)
            open(made, "w").close()
        self.installers = {"install": self.attach(args.installer, "installer")}
        if args.baseline:
            self.installers["before"] = self.attach(args.baseline, "installer_before")
        self.tools_script = self.write_tools_script()

    def attach(self, installer, name):
        path = os.path.join(self.folder, name)
        shutil.copy(installer, path)
        run([os.path.join(self.tools, "attach_resources"), path,
             f"{PATCHDATA_ARGUMENT}={self.package}"], stdout=subprocess.DEVNULL)
        return path

    def write_tools_script(self):
        """The update done by standard tools, as a shell script run in the game folder."""
        lines = ["set -e", f"sha1sum {self.package} >/dev/null",
                 " ".join(XZ_RAW) + f" {self.stream} > payload.bin"]
        archive = None
        with open(self.manifest) as f:
            for line in f:
                keyword, _, rest = line.rstrip("\n").partition(" ")
                if keyword == "file":
                    name, _, source = rest.partition(" = ")
                    target = name.replace("\\", "/")
                    lines.append(f"cp {os.path.join(os.path.dirname(self.manifest), source)} "
                                 f"'{target}'")
                elif keyword == "archive":
                    archive = rest
                    members = os.path.join(self.members, archive.replace("\\", "_"))
                    target = os.path.join(os.path.abspath(self.game), archive.replace("\\", "/"))
                    lines.append(f"(cd {members} && zip -9 -q '{target}' *)")
                elif keyword == "delete-member":
                    target = archive.replace("\\", "/")
                    lines.append(f"zip -q -d '{target}' '{rest}'")
                elif keyword == "delete":
                    lines.append(f"rm -f '{rest.replace(chr(92), '/')}'")
        lines += ["printf '15\\nonline' > curver.txt", "rm payload.bin"]
        path = os.path.join(self.folder, "standard_tools.sh")
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        return path

    def reset(self):
        shutil.rmtree(self.game, ignore_errors=True)
        shutil.copytree(self.pristine, self.game, symlinks=True)
        # The copy's writes reach the disk now, not during the run that follows.
        os.sync()


def timed(command, cwd=None, stdin=subprocess.DEVNULL, sample_memory=False):
    """Wall seconds, and the peaks of the resident set and of its anonymous part (KiB)."""
    start = time.perf_counter()
    process = subprocess.Popen(command, cwd=cwd, stdin=stdin, stdout=subprocess.DEVNULL)
    peaks = {"VmHWM": 0, "RssAnon": 0}

    def sample():
        while process.poll() is None:
            try:
                with open(f"/proc/{process.pid}/status") as f:
                    for line in f:
                        key, _, value = line.partition(":")
                        if key in peaks:
                            peaks[key] = max(peaks[key], int(value.split()[0]))
            except (FileNotFoundError, ProcessLookupError, ValueError):
                pass
            time.sleep(0.002)

    sampler = threading.Thread(target=sample) if sample_memory else None
    if sampler:
        sampler.start()
    if process.wait() != 0:
        raise RuntimeError(f"{command[0]} failed with {process.returncode}")
    wall = time.perf_counter() - start
    if sampler:
        sampler.join()
    return wall, peaks


EATMYDATA = shutil.which("eatmydata")


def bench_scale(scale, rounds):
    kinds = list(scale.installers) + ["decode alone", "standard tools"]
    if EATMYDATA:
        kinds.append("without fsync")
    times = {kind: [] for kind in kinds}
    memory = {kind: [] for kind in scale.installers}
    for round_ in range(rounds):
        order = kinds if round_ % 2 == 0 else list(reversed(kinds))
        for kind in order:
            if kind == "decode alone":
                times[kind].append(timed(XZ_RAW + [scale.stream])[0])
                continue
            scale.reset()
            if kind == "standard tools":
                times[kind].append(timed(["bash", scale.tools_script], cwd=scale.game)[0])
                continue
            if kind == "without fsync":
                command = [EATMYDATA, scale.installers["install"]]
                times[kind].append(timed(command, cwd=scale.game)[0])
                continue
            wall, peaks = timed([scale.installers[kind]], cwd=scale.game, sample_memory=True)
            times[kind].append(wall)
            memory[kind].append(peaks)
    return times, memory


def declared_size(package):
    with open(package, "rb") as f:
        return int.from_bytes(f.read(14)[6:10], "little")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tools", required=True)
    parser.add_argument("--installer", required=True)
    parser.add_argument("--baseline")
    parser.add_argument("--work", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--scales", default="1,4")
    args = parser.parse_args()
    # The commands run in the game folder: every path is made absolute first.
    for name in ("tools", "installer", "baseline", "work"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    print(cpu_features(), flush=True)
    scales = [Scale(args, int(s)) for s in args.scales.split(",")]
    for scale in scales:
        times, memory = bench_scale(scale, args.rounds)
        package_mib = os.path.getsize(scale.package) / 2**20
        payload_mb = declared_size(scale.package) / 1e6
        print(f"\n== {scale.scale}x: package {package_mib:.1f} MiB, payload {payload_mb:.1f} MB, "
              f"{args.rounds} interleaved rounds (seconds: minimum / median)")
        for kind, values in times.items():
            print(f"  {kind:15s} {min(values):6.2f} / {statistics.median(values):6.2f}")
        install = times["install"]
        for peer, target in (("decode alone", 1.15), ("standard tools", 0.5), ("before", None),
                             ("without fsync", None)):
            if peer not in times:
                continue
            ratio_min = min(install) / min(times[peer])
            ratio_median = statistics.median(install) / statistics.median(times[peer])
            goal = f"; target <= {target:.2f}" if target else ""
            print(f"  install / {peer:14s} {ratio_min:5.2f} / {ratio_median:5.2f}{goal}")
        for kind, samples in memory.items():
            peak = max(s["VmHWM"] for s in samples) / 1024
            anonymous = max(s["RssAnon"] for s in samples) / 1024
            print(f"  memory of {kind:8s} peak resident {peak:5.1f} MiB, of which the mapped "
                  f"package at most {package_mib:.1f} MiB; without it at least "
                  f"{peak - package_mib:5.1f} MiB; anonymous peak {anonymous:5.1f} MiB; "
                  f"target <= 64")


if __name__ == "__main__":
    main()
