#!/usr/bin/env bash
# Takes the README's pictures of the Windows installer under Xvfb and Wine: the dialog while it
# installs, at its success, and the reinstall question, at 96 and at 144 DPI (Wine's
# LogPixels). The installer carries a package large enough for the work to last a moment.
#   bash scripts/screenshots.sh [INSTALLER]
# INSTALLER: a built Windows installer that wine64 runs (default build/win64/patch_installer.exe;
# this machine's Wine cannot run the 32-bit product). The PNG files go to docs/screenshots/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
installer=${1:-$root/build/win64/patch_installer.exe}
work=$root/build/screenshots
pictures=$root/docs/screenshots
export WINEPREFIX="${WINEPREFIX:-$root/build/wineprefix}"
[ -f "$installer" ] || { echo "screenshots: no installer at $installer" >&2; exit 1; }
attacher=
for candidate in "$root/build/linux/tools/attach_resources" \
                 "$root/build/win64/host_attacher/attach_resources"; do
  [ -x "$candidate" ] && { attacher=$candidate; break; }
done
[ -n "$attacher" ] || { echo "screenshots: build the linux or win64 preset first" >&2; exit 1; }

rm -rf "$work" && mkdir -p "$work" "$pictures"
x86_64-w64-mingw32-g++ -O1 -static -o "$work/capture.exe" "$root/scripts/screenshots/capture.cpp" \
  -lcomctl32 -lgdi32

# Version 15 over the demo's 1.4, with 24 MiB that do not compress.
python3 - "$root" "$work/screenshots.pkg" <<'PYTHON'
import os, random, sys
sys.path.insert(0, os.path.join(sys.argv[1], "tests", "support"))
import package_writer
payload = package_writer.serialize_payload(
    15, [("data\\big.dat", random.Random(15).randbytes(24 << 20)), ("readme.txt", b"1.5\r\n")])
with open(sys.argv[2], "wb") as out:
    out.write(package_writer.write_package(payload, preset=0))
PYTHON
"$attacher" -o "$work/patch_installer.exe" "$installer" \
  "$(python3 "$root/resources/resource_ids.py" patchdata)=$work/screenshots.pkg" >/dev/null

set_dpi() {
  "$root/scripts/wine-run" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
    /d "$1" /f >/dev/null 2>&1
  # Wine reads the setting when its server starts.
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  /usr/lib/wine/wineserver -w 2>/dev/null || true
}
trap 'set_dpi 96' EXIT

for dpi in 96 144; do
  set_dpi "$dpi"
  game=$work/game_$dpi
  python3 "$root/resources/demo/make_game.py" old "$game"
  xvfb-run -a -s "-screen 0 1024x768x24" "$root/scripts/wine-run" "$work/capture.exe" \
    "$work/patch_installer.exe" "Z:${game//\//\\}" "Z:${work//\//\\}\\${dpi}_"
  for state in installing success question; do
    python3 "$root/scripts/screenshots/to_png.py" "$work/${dpi}_$state.bmp" \
      "$pictures/${state}_${dpi}dpi.png"
  done
done
ls -l "$pictures"
