#!/usr/bin/env bash
# The main job on the demo: set-up, the Linux edition and make_patch, the demo's old and new
# game folders (Quillmoor 1.4 and 1.5), the patch made from them by make_patch (verified, with
# both installers), and its Linux installer run unattended in a copy of the old folder. Ends
# with the folder's new state.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
build=${BUILD_DIR:-build/linux}
[ -f "$build/build.ninja" ] || cmake --preset linux -B "$build" >/dev/null
echo "== building the Linux edition and the patch author's tools"
cmake --build "$build" --target patch_installer make_patch build_package attach_resources

demo=$build/demo
rm -rf "$demo"
mkdir -p "$demo"
echo "== demo game folders: $demo/old (1.4) and $demo/new (1.5)"
python3 resources/demo/make_game.py old "$demo/old"
python3 resources/demo/make_game.py new "$demo/new"
echo "== make_patch $demo/old $demo/new"
"$build/tools/make_patch" -o "$demo/patch" "$demo/old" "$demo/new"

echo "== running the Linux installer in a copy of the old folder: $demo/Quillmoor"
cp -r "$demo/old" "$demo/Quillmoor"
status=0
output=$(cd "$demo/Quillmoor" && ../patch/patch_installer </dev/null) || status=$?
echo "$output"
if [ "$status" != 0 ] || ! grep -qx "Update installed successfully!" <<<"$output"; then
  echo "demo: the installation failed (exit code $status)" >&2
  exit 1
fi

echo "== the game folder now"
(cd "$demo/Quillmoor" && find . -type f | sort && printf 'curver.txt: ' && tr '\n' ' ' <curver.txt && echo)
for archive in "$demo"/Quillmoor/Data/*.zip; do
  unzip -tq "$archive" && unzip -l "$archive" | sed -n '4,$p' | head -n -2
done
echo "== demo finished: the installer reported \"Update installed successfully!\""
