#!/usr/bin/env bash
# Regenerates the demo patch with make_patch from the demo's old and new game folders
# (make_game.py): patch/demo.manifest with its sources under patch/, and demo.pkg, the package
# that both editions carry by default. The build folder is $BUILD_DIR (default build/linux,
# configured with the linux preset when it is not there yet).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build/linux}
[ -f "$build/build.ninja" ] || cmake --preset linux -B "$build" >/dev/null
cmake --build "$build" --target make_patch >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 resources/demo/make_game.py old "$work/old"
python3 resources/demo/make_game.py new "$work/new"
"$build/tools/make_patch" -o "$work/patch" "$work/old" "$work/new" >/dev/null
rm -rf resources/demo/patch
mkdir resources/demo/patch
cp "$work/patch/patch.manifest" resources/demo/patch/demo.manifest
cp -r "$work/patch/files" "$work/patch/members" resources/demo/patch/
cp "$work/patch/patch.pkg" resources/demo/demo.pkg
