#!/usr/bin/env bash
# The main job on the demo: set-up, the Linux edition, a demo game folder (Quillmoor 1.4), the
# demo package built from its manifest by our builder and attached to a copy of the installer,
# and that installer run unattended in the game folder. Ends with the folder's new state.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
build=${BUILD_DIR:-build/linux}
[ -f "$build/build.ninja" ] || cmake --preset linux -B "$build" >/dev/null
echo "== building the Linux edition and the patch author's tools"
cmake --build "$build" --target patch_installer build_package attach_resources

demo=$build/demo
rm -rf "$demo"
mkdir -p "$demo"
echo "== demo game folder: $demo/Quillmoor"
python3 resources/demo/make_game.py "$demo/Quillmoor"
echo "== demo package"
"$build/tools/build_package" resources/demo/patch/demo.manifest "$demo/demo.pkg"
"$build/tools/attach_resources" -o "$demo/patch_installer" "$build/bin/patch_installer" \
  PATCHDATA:101="$demo/demo.pkg" LOCAL:103=resources/messages.txt

echo "== running the installer in the game folder"
status=0
output=$(cd "$demo/Quillmoor" && ../patch_installer </dev/null) || status=$?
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
