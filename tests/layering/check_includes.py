#!/usr/bin/env python3
"""Checks that every #include of the project's sources runs along the arrows of its layers:

    shell -> apply -> package -> platform,   tools -> apply,   and resources below them all

A module may include itself and anything below it; tests (tests/ and every *_test.cpp beside
its code), benchmarks and fuzz targets may include anything. Within platform/ and shell/, the
two systems' folders (win32/, posix/) never include each other.

Usage: check_includes.py SOURCE_ROOT
"""
import os
import re
import sys

# What each module may include besides itself.
BELOW = {
    "resources": set(),
    "platform": {"resources"},
    "package": {"platform", "resources"},
    "apply": {"package", "platform", "resources"},
    "shell": {"apply", "package", "platform", "resources"},
    "tools": {"apply", "package", "platform", "resources"},
}
ANYTHING = {"tests", "bench", "fuzz"}
SYSTEMS = {"win32", "posix"}
# The modules that keep each system's code in a folder of its own.
SPLIT_BY_SYSTEM = {"platform", "shell"}
# Headers the build writes, by the module they belong to.
GENERATED = {"installer_messages.h": "resources"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def module_of(path):
    parts = path.split("/")
    return parts[0] if parts[0] in BELOW or parts[0] in ANYTHING else None


def system_of(path):
    parts = path.split("/")
    return parts[1] if len(parts) > 2 and parts[0] in SPLIT_BY_SYSTEM and parts[1] in SYSTEMS else None


def violations(root):
    found = []
    for folder in sorted(set(BELOW) | ANYTHING):
        for directory, _, names in os.walk(os.path.join(root, folder)):
            for name in names:
                if not name.endswith((".h", ".cpp", ".inc")):
                    continue
                path = os.path.relpath(os.path.join(directory, name), root)
                source = module_of(path)
                if source in ANYTHING or name.endswith("_test.cpp"):
                    continue
                with open(os.path.join(root, path), errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        included = match.group(1)
                        target = GENERATED.get(included) or module_of(included)
                        if target is None:
                            # A header beside the source, by its own name: the same module.
                            continue
                        if target != source and target not in BELOW[source]:
                            found.append(f"{path}:{number}: {source} includes {included}, "
                                         f"which is {target}")
                        if system_of(path) and system_of(included) and \
                                system_of(path) != system_of(included):
                            found.append(f"{path}:{number}: one system includes the other's "
                                         f"{included}")
    return found


def main():
    root = sys.argv[1]
    found = violations(root)
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} includes run against the layers")
        return 1
    print("every include runs along the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
