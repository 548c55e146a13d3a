#!/usr/bin/env bash
# The whole test suite on a fresh Debian 12 machine: set-up, the six builds, every test, and a
# short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

# win32-tests after win32: its scenarios run the product that win32 builds.
for preset in linux linux-sanitize linux-i386 win64 win32 win32-tests; do
  echo "== build: $preset"
  # The native builds check the win32 product; here a missing one fails instead of skipping.
  options=()
  case $preset in linux | linux-sanitize) options=(-DPATCH_INSTALLER_REQUIRE_PRODUCT=ON) ;; esac
  cmake --preset "$preset" "${options[@]}" >/dev/null
  cmake --build --preset "$preset"
done

# The SHA-1 paths that the unit tests of a build ran, as the tests printed them.
report_sha1_paths() {
  local paths
  paths=$(grep -ho "SHA-1 paths run: .*" "build/$1/Testing/Temporary/LastTest.log" 2>/dev/null |
          head -n 1 | tr -d '\r')
  echo "== $1: ${paths:-the SHA-1 tests did not say which paths they ran}"
}

# True when Wine's 32-bit loader starts here: the kernel must execute 32-bit code.
wine32_runs() { /usr/lib/wine/wine --version >/dev/null 2>&1; }

echo "== tests: linux"
ctest --preset linux
report_sha1_paths linux
echo "== tests: linux under AddressSanitizer and UndefinedBehaviorSanitizer"
ctest --preset linux-sanitize
i386_run=$(sed -n 's/^PATCH_INSTALLER_I386_RUN:[A-Z]*=//p' build/linux-i386/CMakeCache.txt)
i386_excluded=()
case $i386_run in
  native) echo "== tests: linux-i386, 32-bit code run natively as 32-bit processes" ;;
  *) echo "== tests: linux-i386, 32-bit code under qemu-i386 (this kernel does not run 32-bit" \
          "processes; qemu's processor has no SHA extensions)"
     # qemu runs the test programs, but not the 32-bit tools that these tests start themselves.
     # The two tables that raise signals on the installation's threads meet a fault of
     # qemu-i386 itself: its threads share one descriptor table, and the return from a signal
     # handler reloads the thread pointer (%gs) from it, so the thread that handled the signal
     # goes on with the thread-local storage of the thread started last (pthread_self, errno
     # and malloc's cache all another thread's; a join of that thread fails with EDEADLK).
     # They pass natively and under the sanitizers.
     i386_excluded=(-E '^(tools\.make_patch|tools\.attach_resources|tools\.code_signing|ResourceAttacher\.CommandKeepsAnExecutableRunnable|InstallationPoints\.ASignalCancelsUntilTheFirstReplacementAndNeverStopsTheCommit|InstallationPoints\.ACancelDuringASlowFlushIsHonouredUntilTheFirstReplacement)$')
     echo "== not run under qemu-i386, since they start the build's 32-bit tools as processes:" \
          "tools.make_patch, tools.attach_resources, tools.code_signing," \
          "ResourceAttacher.CommandKeepsAnExecutableRunnable"
     echo "== not run under qemu-i386, whose return from a signal handler leaves the thread" \
          "with another thread's thread-local storage:" \
          "InstallationPoints.ASignalCancelsUntilTheFirstReplacementAndNeverStopsTheCommit," \
          "InstallationPoints.ACancelDuringASlowFlushIsHonouredUntilTheFirstReplacement" ;;
esac
ctest --preset linux-i386 "${i386_excluded[@]}"
report_sha1_paths linux-i386
# Each Wine stage has one Wine server of its own (scripts/wine-stage); a Wine that does not start
# stops the run with its own message, before any test.
if wine32_runs; then
  echo "== tests: win32-tests under 32-bit Wine: the i686 unit tests, built as the product is," \
       "and the scenarios against the shipped build/win32/patch_installer.exe"
  xvfb-run -a bash scripts/wine-stage win32-tests
  report_sha1_paths win32-tests
  echo "== tests: win64 under wine64, its unit tests (the scenarios ran against the product)"
  xvfb-run -a bash scripts/wine-stage win64 -E '^e2e\.'
else
  echo "== tests: NOT under 32-bit Wine: this kernel does not execute 32-bit code, so the product" \
       "and the i686 unit tests (built in build/win32-tests) cannot run here; the scenarios run" \
       "against the win64 twin under wine64 instead"
  if [ "${ZPATCH_REQUIRE_WINE32:-0}" = 1 ]; then
    echo "== ZPATCH_REQUIRE_WINE32=1: a run without 32-bit Wine fails" >&2
    exit 1
  fi
  xvfb-run -a bash scripts/wine-stage win64
fi
report_sha1_paths win64
echo "== fuzz: every target for 20 s, from the committed seeds"
fuzz_scratch=$(mktemp -d)
trap 'rm -rf "$fuzz_scratch"' EXIT
FUZZ_CORPUS=$fuzz_scratch bash scripts/fuzz.sh 20
