#!/usr/bin/env python3
"""Rebuilds the ZIP archives of other projects' test suites (kept by scripts/setup.sh) with a
member added, one removed and one replaced, by one run of the foreign_rebuild driver, and judges
every outcome with independent readers: a rebuilt archive must pass tests/archive/check_rebuilt.py
(Python's zipfile and unzip), a refusal must leave the folder as it was. Archives that were
damaged already may stay as damaged as they were, never more. Prints, per source and variant,
how many archives were rebuilt, refused and damaged, and fails when any was damaged.

Usage: run_foreign.py --driver EXE --archives DIR --scratch DIR [--runner PROGRAM] [--wine-paths]
                      [--ansi-code-page CP]   (the Windows build lowers names as that code page)
                      [--rebuild-only | --judge-only]
The two halves can run apart, the rebuild where the driver runs (an emulated machine, say) and
the judging where Python runs fast: --rebuild-only leaves the driver's results in the scratch
folder, --judge-only judges the results found there.
"""
import argparse
import binascii
import collections
import os
import shutil
import subprocess
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "archive"))
import check_rebuilt  # noqa: E402

ADDED_NAME = b"zpatch/added member.txt"
CONTENT = b"written by the patch\r\n" * 40


def decode_uu(path, into):
    """libarchive keeps its test archives uuencoded; returns the decoded file's path."""
    out = bytearray()
    with open(path, "rb") as f:
        lines = f.read().splitlines()
    begin = next(i for i, line in enumerate(lines) if line.startswith(b"begin "))
    for line in lines[begin + 1:]:
        if line.strip() in (b"end", b"`", b""):
            if line.strip() == b"end":
                break
            continue
        try:
            out += binascii.a2b_uu(line)
        except binascii.Error:
            # Some encoders pad lines short; decode what the length byte announces.
            n = (line[0] - 32) & 63
            out += binascii.a2b_uu(line[:1 + (n + 2) // 3 * 4])[:n]
    target = os.path.join(into, os.path.basename(path)[:-3])
    with open(target, "wb") as f:
        f.write(out)
    return target


def archives_by_source(root, scratch):
    found = collections.defaultdict(list)
    for source in sorted(os.listdir(root)):
        decoded = os.path.join(scratch, "decoded", source)
        os.makedirs(decoded, exist_ok=True)
        for folder, _, files in os.walk(os.path.join(root, source)):
            for name in sorted(files):
                if name.startswith(".") or (name.endswith(".uu") and not
                                            name[:-3].endswith((".zip", ".zipx", ".jar"))):
                    continue
                path = os.path.join(folder, name)
                found[source].append(decode_uu(path, decoded) if name.endswith(".uu") else path)
    return found


def member_names(path):
    """The lower-cased stored names as zipfile lists them; none when it cannot."""
    try:
        with zipfile.ZipFile(path) as archive:
            return [check_rebuilt.lower_name(i) for i in archive.infolist()]
    except Exception:  # not an archive zipfile reads: the variants use names of their own
        return []


def variants(path):
    # A payload name cannot be empty: the empty name ends its list.
    names = [name for name in member_names(path) if name]
    first = names[0] if names else b"readme.txt"
    last = names[-1] if names else b"readme.txt"
    yield "added", [("member", ADDED_NAME, CONTENT)]
    yield "removed", [("deleted", first)]
    yield "replaced", [("member", last, CONTENT)]


def as_driver_path(path, wine):
    return "Z:" + path.replace("/", "\\") if wine else path


def write_plan(plan_path, found, wine):
    cases = {}
    with open(plan_path, "w", encoding="utf-8", newline="\n") as plan:
        for source, paths in found.items():
            for index, path in enumerate(paths):
                for variant, operations in variants(path):
                    case = f"{source}.{index:03d}.{variant}"
                    fields = [case, as_driver_path(path, wine)]
                    for op in operations:
                        fields += [op[0]] + [part.hex() for part in op[1:]]
                    plan.write("\t".join(fields) + "\n")
                    cases[case] = (source, variant, path)
    return cases


def judge(folder):
    """The problems of a rebuilt case, by the archive checker's rules. An old archive that
    zipfile cannot open gives no expectations: then the payload's members must read back."""
    try:
        zipfile.ZipFile(os.path.join(folder, "old.zip")).close()
    except Exception:  # noqa: BLE001 - zipfile cannot take the old archive: weaker check below
        pass
    else:
        try:
            return check_rebuilt.check_case(folder)
        except Exception as error:  # noqa: BLE001 - a reader failing on the result is damage
            return [f"checker failed on the rebuilt archive: {error!r}"]
    try:
        members, _ = check_rebuilt.read_manifest(os.path.join(folder, "manifest.txt"))
        with zipfile.ZipFile(os.path.join(folder, "rebuilt.zip")) as rebuilt:
            return [f"{name!r}: content differs" for name, content in members
                    if rebuilt.read(name.decode("cp437")) != content]
    except Exception as error:
        return [f"rebuilt archive unreadable: {error}"]


def run_driver(args, plan, out):
    """The driver's exit code, after one run over the whole plan."""
    command = ([args.runner] if args.runner else []) + [
        args.driver, *(as_driver_path(p, args.wine_paths)
                       for p in (plan, out, os.path.join(args.scratch, "work")))]
    return subprocess.run(command, stdin=subprocess.DEVNULL).returncode


def read_results(out):
    """Each case's outcome as the driver wrote it; none when it wrote no results."""
    results = {}
    try:
        with open(os.path.join(out, "results.tsv"), encoding="utf-8") as f:
            for line in f:
                case, outcome = line.rstrip("\r\n").split("\t", 1)
                results[case] = outcome
    except FileNotFoundError:
        pass
    return results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--archives", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--runner", default=None)
    parser.add_argument("--wine-paths", action="store_true")
    parser.add_argument("--ansi-code-page", default=None)
    half = parser.add_mutually_exclusive_group()
    half.add_argument("--rebuild-only", action="store_true")
    half.add_argument("--judge-only", action="store_true")
    args = parser.parse_args()
    check_rebuilt.ANSI_CODE_PAGE = args.ansi_code_page

    if not os.path.isdir(args.archives):
        print(f"no foreign archives in {args.archives}: run scripts/setup.sh")
        return 1
    out = os.path.join(args.scratch, "out")
    if not args.judge_only:
        shutil.rmtree(args.scratch, ignore_errors=True)
        os.makedirs(out)
    found = archives_by_source(args.archives, args.scratch)
    plan = os.path.join(args.scratch, "plan.tsv")
    cases = write_plan(plan, found, args.wine_paths)
    returncode = 0 if args.judge_only else run_driver(args, plan, out)
    results = read_results(out)
    if returncode != 0 or len(results) != len(cases):
        print(f"the driver ended with {returncode} after {len(results)} of {len(cases)} cases")
        return 1
    if args.rebuild_only:
        print(f"{len(results)} cases rebuilt or refused, for judging with --judge-only")
        return 0

    counts = collections.defaultdict(collections.Counter)
    for case, (source, variant, path) in cases.items():
        outcome = results[case]
        if outcome == "rebuilt":
            problems = judge(os.path.join(out, case))
        elif outcome.startswith("refused\t"):
            problems = []
        else:
            problems = [outcome]
        kind = "damaged" if problems else outcome.split("\t")[0]
        counts[(source, variant)][kind] += 1
        for problem in problems:
            print(f"{case} ({os.path.relpath(path, args.archives)}): {problem}")

    print(f"{'source':28} {'variant':9} {'rebuilt':>8} {'refused':>8} {'damaged':>8}")
    total = collections.Counter()
    for (source, variant), c in sorted(counts.items()):
        print(f"{source:28} {variant:9} {c['rebuilt']:8} {c['refused']:8} {c['damaged']:8}")
        total.update(c)
    archives = sum(len(p) for p in found.values())
    print(f"{archives} archives: {total['rebuilt']} rebuilt, {total['refused']} refused, "
          f"{total['damaged']} damaged")
    return 1 if total["damaged"] or not archives else 0


if __name__ == "__main__":
    sys.exit(main())
