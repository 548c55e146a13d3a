#!/usr/bin/env bash
# The package benchmark: on a payload shaped like the shipped one (28,351,868 bytes, packed by
# our builder), our SHA-1 on each path the processor offers against `openssl sha1` (interleaved
# runs; without SHA extensions against openssl with them masked by OPENSSL_ia32cap), and our
# decoding against xz's raw decoder.
# Usage: scripts/bench.sh [BUILD_FOLDER]     (default build/linux, configured with the linux preset)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/linux}
cmake --preset linux -B "$build" >/dev/null
cmake --build "$build" --target package_bench build_package
work=$build/bench/package
mkdir -p "$work"
if [ ! -f "$work/package.pkg" ] || [ bench/make_payload.py -nt "$work/package.pkg" ]; then
  echo "== making the payload and packing it (about a minute)"
  python3 bench/make_payload.py "$work/payload"
  "$build/tools/build_package" "$work/payload/manifest.txt" "$work/package.pkg"
fi
"$build/bench/package_bench" "$work/package.pkg" "$work"
