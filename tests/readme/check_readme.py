#!/usr/bin/env python3
"""Checks what the READMEs promise a newcomer that can be checked without building anything:

- the layout names every top folder of the tree, and each has a README.md;
- every repository path the top README names (`scripts/demo.sh`, `tests/e2e/scenarios.def`)
  exists, and every source file a folder's README names exists in that folder;
- the presets of the top README's table are those of CMakePresets.json;
- each `python3 resources/demo/make_game.py ...` line of the top README runs as written (into
  a temporary folder in place of its destination);
- the usage of the Windows switches that the top README shows is the one `/?` shows
  (INSTALL_USAGE in shell/install_switches.cpp).

Usage: check_readme.py SOURCE_ROOT
"""
import glob
import json
import os
import re
import subprocess
import sys
import tempfile

CODE = re.compile(r"`([^`\n]+)`")
SOURCE_NAME = re.compile(r"^[\w./*-]+(\.(cpp|h|py|cmake|sh)|\.\*|/)$")
PRESET_ROW = re.compile(r"^\| `([a-z0-9-]+)` \|", re.M)
# Named in the READMEs but written by the build.
GENERATED = {"installer_messages.h"}


def top_folders(readme):
    layout = readme.split("## Layout", 1)[1].split("```")[1]
    return re.findall(r"^(\w+)/ ", layout, re.M)


def unnamed_folders(root, folders):
    """Top folders of the tree that the layout leaves out (hidden ones and builds aside)."""
    for entry in sorted(os.listdir(root)):
        if entry.startswith(".") or entry == "build" or entry in folders:
            continue
        if os.path.isdir(os.path.join(root, entry)):
            yield entry


def words(text):
    """Backticked spans and the words of indented command lines."""
    found = CODE.findall(text)
    for line in text.splitlines():
        if line.startswith("    "):
            found += line.split()
    return [w.strip("\"'(),;") for w in found]


def exists(root, path):
    return bool(glob.glob(os.path.join(root, path)))


def missing_top_paths(root, readme, folders):
    heads = set(folders) | {"CMakeLists.txt", "CMakePresets.json"}
    for word in words(readme):
        if "<" in word or "$" in word or word.split("/")[0] not in heads:
            continue
        if not exists(root, word):
            yield f"README.md names {word}, which does not exist"


def missing_folder_names(root, folder):
    text = open(os.path.join(root, folder, "README.md")).read()
    for word in CODE.findall(text):
        for name in re.split(r",\s*", word):
            # "*_posix.cpp" is a naming rule, not a file.
            if not SOURCE_NAME.match(name) or name[0] == "*" or name in GENERATED or \
                    exists(root, name):
                continue
            if not glob.glob(os.path.join(root, folder, "**", name), recursive=True):
                yield f"{folder}/README.md names {name}, which is not in {folder}/"


def preset_mismatch(root, readme):
    with open(os.path.join(root, "CMakePresets.json")) as f:
        presets = {p["name"] for p in json.load(f)["configurePresets"]}
    table = set(PRESET_ROW.findall(readme.split("## Builds", 1)[1].split("\n## ", 1)[0]))
    if table != presets:
        yield f"README.md's builds {sorted(table)} differ from CMakePresets.json's {sorted(presets)}"


def failing_make_game_lines(root, readme):
    for line in readme.splitlines():
        match = re.search(r"python3 (resources/demo/make_game\.py( [^&;)]+))", line)
        if not match:
            continue
        arguments = match.group(2).split()
        with tempfile.TemporaryDirectory() as scratch:
            arguments[-1] = os.path.join(scratch, "game")
            run = subprocess.run([sys.executable, os.path.join(root, match.group(1).split()[0]),
                                  *arguments], capture_output=True, text=True)
        if run.returncode != 0:
            yield f"README.md's `{match.group(0)}` fails: {run.stderr.strip().splitlines()[-1]}"


def usage_mismatch(root, readme):
    with open(os.path.join(root, "shell", "install_switches.cpp")) as f:
        source = f.read()
    literals = source.split("INSTALL_USAGE[] =", 1)[1].split("\";\n", 1)[0] + "\""
    usage = "".join(re.findall(r'"((?:[^"\\]|\\.)*)"', literals))
    usage = usage.replace('\\"', '"').replace("\\\\", "\\").replace("\\n", "\n")
    block = readme.split("` shows them in a box:\n\n", 1)
    shown = ""
    if len(block) == 2:
        for line in block[1].splitlines():
            if not line.startswith("    "):
                break
            shown += line[4:] + "\n"
    if shown != usage:
        yield "README.md's usage of the Windows switches is not the one /? shows"


def main():
    root = sys.argv[1]
    readme = open(os.path.join(root, "README.md")).read()
    folders = top_folders(readme)
    problems = [f"{folder}/ has no README.md" for folder in folders
                if not os.path.isfile(os.path.join(root, folder, "README.md"))]
    problems += [f"README.md's layout does not name {folder}/" for folder in unnamed_folders(root, folders)]
    problems += missing_top_paths(root, readme, folders)
    for folder in folders:
        if os.path.isfile(os.path.join(root, folder, "README.md")):
            problems += missing_folder_names(root, folder)
    problems += preset_mismatch(root, readme)
    problems += failing_make_game_lines(root, readme)
    problems += usage_mismatch(root, readme)
    problems = list(dict.fromkeys(problems))
    for problem in problems:
        print(problem)
    print(f"{len(problems)} problems in the READMEs" if problems else "the READMEs hold")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
