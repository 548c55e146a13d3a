#!/usr/bin/env bash
# The whole test suite on a fresh Debian 12 machine: set-up, the five builds, every test, and a
# short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

for preset in linux linux-sanitize linux-i386 win64 win32; do
  echo "== build: $preset"
  # The native builds check the win32 product; here a missing one fails instead of skipping.
  options=()
  case $preset in linux | linux-sanitize) options=(-DPATCH_INSTALLER_REQUIRE_PRODUCT=ON) ;; esac
  cmake --preset "$preset" "${options[@]}" >/dev/null
  cmake --build --preset "$preset"
done

echo "== tests: linux"
ctest --preset linux
echo "== tests: linux under AddressSanitizer and UndefinedBehaviorSanitizer"
ctest --preset linux-sanitize
echo "== tests: linux-i386, 32-bit code under qemu-i386"
ctest --preset linux-i386
echo "== tests: win64 under wine64"
xvfb-run -a ctest --preset win64
echo "== fuzz: every target for 20 s, from the committed seeds"
fuzz_scratch=$(mktemp -d)
trap 'rm -rf "$fuzz_scratch"' EXIT
FUZZ_CORPUS=$fuzz_scratch bash scripts/fuzz.sh 20
