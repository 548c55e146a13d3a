#!/usr/bin/env bash
# The benchmarks, each against a peer measured in the same run:
#  - the whole install of the Linux edition at 1x and 4x a payload shaped like the shipped one,
#    against xz's raw decoder alone and against standard tools doing the same update, with the
#    install's peak memory (bench/install_bench.py);
#  - our SHA-1 on every path against `openssl sha1`, and our decoding against xz's raw decoder
#    (bench/package_bench.cpp).
# Usage: scripts/bench.sh [--baseline INSTALLER] [--rounds N] [BUILD_FOLDER]
#   --baseline  an earlier build of bin/patch_installer, measured beside this one
#   BUILD_FOLDER  default build/linux, configured with the linux preset
set -euo pipefail
cd "$(dirname "$0")/.."
baseline=() rounds=5
while [ $# -gt 0 ]; do
  case $1 in
    --baseline) baseline=(--baseline "$(realpath "$2")"); shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    *) break ;;
  esac
done
build=${1:-build/linux}
cmake --preset linux -B "$build" >/dev/null
cmake --build "$build" --target package_bench build_package attach_resources patch_installer
work=$build/bench
mkdir -p "$work/package"
python3 bench/install_bench.py --tools "$build/tools" --installer "$build/bin/patch_installer" \
  --work "$work/install" --rounds "$rounds" "${baseline[@]}"
echo
"$build/bench/package_bench" "$work/install/x1/package.pkg" "$work/package"
