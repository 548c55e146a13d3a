#!/usr/bin/env python3
"""How large make_patch's package is when a game's program or archive changes by a real update,
against the peers on the same pairs: xz -9e of the changed content (what a whole-file patch
packs to at best), bsdiff, and zstd's --patch-from. By hand, not in CI: it downloads Debian's
packages (apt-get download, cached in the work folder).

Pairs, each two releases of bookworm (the release and its security or point update):
  - programs: x86 shared libraries (i386 builds, the game's own kind of code), put into the game
    folder as bin/NAME.dll;
  - a jar: a Java archive of many deflated members, put into the game folder as data/NAME.zip,
    so that make_patch patches it member by member (the peers get its changed members one by
    one, summed, and the whole jar as well).
For each pair OLD and NEW game folders are made (zorva.exe, data/game.ini, curver.txt 14 and 15,
the pair's file), and make_patch runs three times: by default (differences where they pack
smaller), with --no-differences, and on the programs converted by the x86 branch-address
conversion first (--bcj: whether that conversion before the difference helps, measured).

usage: difference_sizes.py --make-patch PATH --work FOLDER [--bcj]
"""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

# (label, Debian package, old version, new version, file inside the package, name in the game)
PROGRAMS = [
    ("libcrypto (OpenSSL 3.0.20 -> 3.0.22)", "libssl3:i386", "3.0.20-1~deb12u2", "3.0.22-1~deb12u2",
     "usr/lib/i386-linux-gnu/libcrypto.so.3", "bin/crypto.dll"),
    ("libssl (OpenSSL 3.0.20 -> 3.0.22)", "libssl3:i386", "3.0.20-1~deb12u2", "3.0.22-1~deb12u2",
     "usr/lib/i386-linux-gnu/libssl.so.3", "bin/ssl.dll"),
    ("libcurl (7.88.1 deb12u5 -> deb12u15)", "libcurl4:i386", "7.88.1-10+deb12u5", "7.88.1-10+deb12u15",
     "usr/lib/i386-linux-gnu/libcurl.so.4.8.0", "bin/curl.dll"),
    ("libxml2 (2.9.14 deb12u4 -> deb12u6)", "libxml2:i386", "2.9.14+dfsg-1.3~deb12u4", "2.9.14+dfsg-1.3~deb12u6",
     "usr/lib/i386-linux-gnu/libxml2.so.2.9.14", "bin/xml2.dll"),
]
JARS = [
    ("Tomcat's catalina.jar (10.1.55 -> 10.1.60)", "libtomcat10-java", "10.1.55-1~deb12u1", "10.1.60-1~deb12u1",
     "usr/share/java/tomcat10-catalina.jar", "data/catalina.zip"),
]


def run(command, **options):
    return subprocess.run(command, check=True, capture_output=True, **options)


def unpacked(work, package, version):
    """The folder that the Debian package PACKAGE=VERSION unpacks to, downloaded once."""
    safe = re.sub(r"[^A-Za-z0-9.+-]", "_", f"{package}_{version}")
    folder = os.path.join(work, "debs", safe)
    if os.path.isdir(folder):
        return folder
    download = os.path.join(work, "debs", "download")
    os.makedirs(download, exist_ok=True)
    for old in glob.glob(os.path.join(download, "*.deb")):
        os.remove(old)
    run(["apt-get", "download", f"{package}={version}"], cwd=download)
    deb = glob.glob(os.path.join(download, "*.deb"))[0]
    run(["dpkg-deb", "-x", deb, folder + ".part"])
    os.rename(folder + ".part", folder)
    return folder


def file_of(work, package, version, path):
    folder = unpacked(work, package, version)
    full = os.path.join(folder, path)
    # A shared library's name may be a link to the versioned file.
    return open(os.path.realpath(full) if os.path.islink(full) else full, "rb").read()


def bcj_x86(code):
    """The x86 branch-address conversion: each CALL or JMP rel32 (E8/E9) whose target's high byte
    is 00 or FF gets its absolute target instead, so that calls to one function from many places
    become equal bytes. Written for this measurement; the package's encoder does the same to the
    payload."""
    out = bytearray(code)
    at = 0
    end = len(out) - 4
    while at < end:
        if out[at] in (0xE8, 0xE9) and out[at + 4] in (0x00, 0xFF):
            relative = int.from_bytes(out[at + 1:at + 5], "little")
            target = (relative + at + 5) & 0x01FFFFFF
            if target & 0x01000000:
                target |= 0xFF000000
            out[at + 1:at + 5] = target.to_bytes(4, "little")
            at += 5
        else:
            at += 1
    return bytes(out)


def make_game(root, version, name, content):
    for path, data in (("zorva.exe", b"game"), ("data/game.ini", b"[game]\r\n"),
                       ("curver.txt", b"%d\nonline" % version), (name, content)):
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)


# The package's LZMA settings as xz names them, and the alternatives this bench prices the same
# payload with: the header can announce each (filter flag 0 or 1, any lc/lp/pb).
PACKAGE_LZMA = "preset=8,dict=32MiB,lc=3,lp=0,pb=2"
ALTERNATIVES = {"no x86 filter": [f"--lzma1={PACKAGE_LZMA}"],
                "no x86 filter, lc0 pb0": ["--lzma1=preset=8,dict=32MiB,lc=0,lp=0,pb=0"],
                "preset 9e": ["--x86", "--lzma1=preset=9e,dict=32MiB,lc=3,lp=0,pb=2"],
                "no x86 filter, preset 9e": ["--lzma1=preset=9e,dict=32MiB,lc=3,lp=0,pb=2"]}
HEADER_AND_TRAILER = 14 + 20


def alternative_sizes(package):
    """The package's size with its payload packed under each of ALTERNATIVES."""
    with open(package, "rb") as f:
        data = f.read()
    filters = ["--x86"] if data[0] & 1 else []
    payload = run(["xz", "--format=raw", "-d", *filters, f"--lzma1={PACKAGE_LZMA}", "-c"],
                  input=data[14:-20]).stdout
    return {label: len(run(["xz", "--format=raw", *options, "-c"], input=payload).stdout) + HEADER_AND_TRAILER
            for label, options in ALTERNATIVES.items()}


def make_patch_package(make_patch, old, new, name, options=()):
    """(package size, the summary's route lines, peak memory in MiB, the package's size under
    the alternative settings) from make_patch on OLD and NEW."""
    with tempfile.TemporaryDirectory() as root:
        make_game(os.path.join(root, "old"), 14, name, old)
        make_game(os.path.join(root, "new"), 15, name, new)
        output = os.path.join(root, "patch")
        # Sizes only: the verification is the tests' job, and its time is not measured here.
        made = subprocess.run(["/usr/bin/time", "-v", make_patch, "--no-verify", *options, "-o", output,
                               os.path.join(root, "old"), os.path.join(root, "new")],
                              capture_output=True, text=True)
        if made.returncode != 0:
            sys.exit(f"make_patch failed:\n{made.stdout}\n{made.stderr}")
        peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)", made.stderr)
        routes = [line.strip() for line in made.stdout.splitlines() if "(packed: " in line]
        package = os.path.join(output, "patch.pkg")
        return os.path.getsize(package), routes, int(peak.group(1)) // 1024, alternative_sizes(package)


def peer_sizes(old, new):
    """xz -9e of NEW, bsdiff and zstd --patch-from of OLD to NEW, in bytes. For a NEW without
    OLD (an added member) bsdiff has no source to map: xz -9e stands in for it."""
    with tempfile.TemporaryDirectory() as root:
        paths = {}
        for label, data in (("old", old), ("new", new)):
            paths[label] = os.path.join(root, label)
            with open(paths[label], "wb") as f:
                f.write(data)
        xz = len(run(["xz", "-9e", "-c", paths["new"]]).stdout)
        if not old:
            return xz, xz, len(run(["zstd", "-q", "--ultra", "-22", "-c", paths["new"]]).stdout)
        run(["bsdiff", paths["old"], paths["new"], os.path.join(root, "bsdiff")])
        run(["zstd", "-q", "--ultra", "-22", "--long=31", f"--patch-from={paths['old']}", paths["new"],
             "-o", os.path.join(root, "zstd")])
        return xz, os.path.getsize(os.path.join(root, "bsdiff")), os.path.getsize(os.path.join(root, "zstd"))


def changed_members(old_jar, new_jar):
    """[(old content or b"", new content)] of the members that differ or are new."""
    def contents(data):
        with tempfile.NamedTemporaryFile() as f:
            f.write(data)
            f.flush()
            with zipfile.ZipFile(f.name) as archive:
                return {info.filename.lower(): archive.read(info) for info in archive.infolist()}
    old, new = contents(old_jar), contents(new_jar)
    return [(old.get(name, b""), content) for name, content in new.items() if old.get(name) != content]


def row(label, difference, no_differences, xz, bsdiff, zstd, alternatives):
    print(f"| {label} | {difference:,} | {no_differences:,} | {xz:,} | {bsdiff:,} | {zstd:,} | "
          f"{difference / bsdiff:.2f} | " + " | ".join(f"{size:,} ({size / bsdiff:.2f})" for size in alternatives.values()) +
          " |", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--make-patch", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--bcj", action="store_true", help="also measure the programs BCJ-converted first")
    arguments = parser.parse_args()
    make_patch = os.path.abspath(arguments.make_patch)
    work = os.path.abspath(arguments.work)
    os.makedirs(work, exist_ok=True)

    print("| pair | package (differences) | package (--no-differences) | xz -9e of the new content"
          " | bsdiff | zstd -22 --long --patch-from | package / bsdiff | " +
          " | ".join(f"package, {label} (/ bsdiff)" for label in ALTERNATIVES) + " |")
    print("|---" * (7 + len(ALTERNATIVES)) + "|")
    details, bcj = [], []
    for label, package, old_version, new_version, path, name in PROGRAMS:
        old = file_of(work, package, old_version, path)
        new = file_of(work, package, new_version, path)
        with_differences, routes, peak, alternatives = make_patch_package(make_patch, old, new, name)
        without = make_patch_package(make_patch, old, new, name, ["--no-differences"])[0]
        xz, bsdiff, zstd = peer_sizes(old, new)
        row(f"{label}, {len(old):,} -> {len(new):,} bytes", with_differences, without, xz, bsdiff, zstd, alternatives)
        details.append(f"{label}: {'; '.join(routes)}; make_patch peak {peak} MiB")
        if arguments.bcj:
            converted = make_patch_package(make_patch, bcj_x86(old), bcj_x86(new), name)[0]
            bcj.append(f"| {label} | {with_differences:,} | {converted:,} | {converted / with_differences:.3f} |")

    for label, package, old_version, new_version, path, name in JARS:
        old = file_of(work, package, old_version, path)
        new = file_of(work, package, new_version, path)
        with_differences, routes, peak, alternatives = make_patch_package(make_patch, old, new, name)
        without = make_patch_package(make_patch, old, new, name, ["--no-differences"])[0]
        members = changed_members(old, new)
        summed = [0, 0, 0]
        for old_member, new_member in members:
            for i, size in enumerate(peer_sizes(old_member, new_member)):
                summed[i] += size
        # xz -9e of the changed members together, as one stream.
        summed[0] = len(run(["xz", "-9e", "-c"], input=b"".join(new for _, new in members)).stdout)
        row(f"{label}, {len(members)} changed or added members, peers member by member", with_differences,
            without, *summed, alternatives)
        whole = peer_sizes(old, new)
        row(f"{label}, {len(old):,} -> {len(new):,} bytes, peers on the whole jar", with_differences,
            without, *whole, alternatives)
        details.append(f"{label}: {len(routes)} members priced, "
                       f"{sum('as a difference' in r for r in routes)} as differences; make_patch peak {peak} MiB")

    print()
    for line in details:
        print(line)
    if bcj:
        print("\nThe x86 branch-address conversion before the difference (the package's encoder"
              " converts the payload again either way):")
        print("| program | package | package, programs converted first | ratio |")
        print("|---|---|---|---|")
        for line in bcj:
            print(line)


if __name__ == "__main__":
    main()
