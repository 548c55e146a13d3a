"""Packs the author's tools for download: the programs, the README for authors and the licence
texts of what they link, under one top folder, as a zip (Windows) or a gzipped tarball (Linux).
The same inputs give the same bytes: fixed dates and owners, entries in a fixed order.

  make_release_archive.py --output FILE.zip|FILE.tar.gz --top FOLDER --readme FILE
                          [--strip STRIP] [--program FILE]... [--licence NAME=FILE]...
With --strip the programs go in without their debug sections (binutils' strip for their
system). Exits with 1 and a message when an input is missing or empty.
"""
import argparse
import gzip
import io
import os
import subprocess
import sys
import tarfile
import tempfile
import zipfile

# 2000-01-01 00:00:00 UTC: every entry's date, so that a rebuild gives the same archive.
FIXED_TIME = 946684800
PROGRAM_MODE = 0o755
TEXT_MODE = 0o644


def entries(args):
    """The archive's entries in order, as (name inside the top folder, source file, mode)."""
    result = [(os.path.basename(path), path, PROGRAM_MODE) for path in args.program]
    result.append(("README.txt", args.readme, TEXT_MODE))
    for licence in sorted(args.licence):
        name, sep, path = licence.partition("=")
        if not sep or not name:
            raise SystemExit(f"make_release_archive: --licence takes NAME=FILE, not {licence!r}")
        result.append((f"licences/{name}.txt", path, TEXT_MODE))
    return result


def read_input(path):
    """The bytes of an input, which must exist and hold something."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as error:
        raise SystemExit(f"make_release_archive: cannot read {path}: {error.strerror}")
    if not data:
        raise SystemExit(f"make_release_archive: {path} is empty")
    return data


def stripped_program(strip, path, scratch):
    """The bytes of program `path` without its debug sections, stripped in folder `scratch`."""
    output = os.path.join(scratch, os.path.basename(path))
    # binutils writes a Windows program's header date from SOURCE_DATE_EPOCH when it is set,
    # else from the clock: the fixed date, so that the program's bytes repeat too.
    result = subprocess.run([strip, "--strip-debug", "-o", output, path], capture_output=True, text=True,
                            env=dict(os.environ, SOURCE_DATE_EPOCH=str(FIXED_TIME)))
    if result.returncode != 0:
        raise SystemExit(f"make_release_archive: {strip} cannot strip {path}: {result.stderr.strip()}")
    return read_input(output)


def write_zip(output, top, items):
    with zipfile.ZipFile(output, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        for name, data, mode in items:
            info = zipfile.ZipInfo(f"{top}/{name}", date_time=(2000, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3  # Unix, so that the mode below is read
            info.external_attr = (0o100000 | mode) << 16
            archive.writestr(info, data)


def write_tarball(output, top, items):
    # gzip's own header carries a date and a file name: the fixed date, and no name.
    with open(output, "wb") as raw, \
            gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=FIXED_TIME, compresslevel=9) as zipped, \
            tarfile.open(fileobj=zipped, mode="w", format=tarfile.PAX_FORMAT) as archive:
        folders = sorted({f"{top}/{os.path.dirname(name)}".rstrip("/") for name, _, _ in items})
        for folder in folders:
            info = tarfile.TarInfo(folder)
            info.type = tarfile.DIRTYPE
            info.mode = PROGRAM_MODE
            info.mtime = FIXED_TIME
            archive.addfile(info)
        for name, data, mode in items:
            info = tarfile.TarInfo(f"{top}/{name}")
            info.size = len(data)
            info.mode = mode
            info.mtime = FIXED_TIME
            archive.addfile(info, io.BytesIO(data))


def main():
    parser = argparse.ArgumentParser(description="Packs the author's tools for download.")
    parser.add_argument("--output", required=True)
    parser.add_argument("--top", required=True, help="the folder that holds everything inside")
    parser.add_argument("--readme", required=True)
    parser.add_argument("--strip", help="binutils' strip for the programs' system")
    parser.add_argument("--program", action="append", default=[])
    parser.add_argument("--licence", action="append", default=[])
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        items = [(name, stripped_program(args.strip, path, scratch) if args.strip and mode == PROGRAM_MODE
                  else read_input(path), mode)
                 for name, path, mode in entries(args)]
    # Written beside the output and renamed over it, so a failed run leaves no half archive.
    partial = args.output + ".partial"
    if args.output.endswith(".zip"):
        write_zip(partial, args.top, items)
    elif args.output.endswith(".tar.gz"):
        write_tarball(partial, args.top, items)
    else:
        raise SystemExit(f"make_release_archive: {args.output} is neither .zip nor .tar.gz")
    os.replace(partial, args.output)


if __name__ == "__main__":
    sys.exit(main())
