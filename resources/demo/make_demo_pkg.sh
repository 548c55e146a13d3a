#!/usr/bin/env bash
# Regenerates resources/demo/demo.pkg, the package that both editions carry by default, from
# patch/demo.manifest with our package builder. The build folder is $BUILD_DIR (default
# build/linux, configured with the linux preset when it is not there yet).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build/linux}
[ -f "$build/build.ninja" ] || cmake --preset linux -B "$build" >/dev/null
cmake --build "$build" --target build_package >/dev/null
"$build/tools/build_package" resources/demo/patch/demo.manifest resources/demo/demo.pkg
