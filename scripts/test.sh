#!/usr/bin/env bash
# The whole test suite on a fresh Debian 12 machine: set-up, the six builds, every test, and a
# short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."

# Runs a stage (its name $1, then its command) and prints how long it took, however it ended.
timed() {
  local name=$1 start=$SECONDS status=0
  shift
  "$@" || status=$?
  echo "== time: $name $((SECONDS - start)) s"
  return $status
}

timed "set-up" bash scripts/setup.sh

# Builds preset $1 (options for its configuration after it). Under timed, set -e does not hold
# inside: each step is chained.
build() {
  local preset=$1
  shift
  cmake --preset "$preset" "$@" >/dev/null && cmake --build --preset "$preset"
}

# Builds each preset named, in order.
build_presets() {
  local preset options
  for preset in "$@"; do
    echo "== build: $preset"
    # The native builds check the win32 product; here a missing one fails instead of skipping.
    options=()
    case $preset in linux | linux-sanitize) options=(-DPATCH_INSTALLER_REQUIRE_PRODUCT=ON) ;; esac
    timed "build $preset" build "$preset" "${options[@]}"
  done
}

# The product and its tests first: win32-tests' scenarios run the product that win32 builds,
# and where they run in a guest machine, that stage can start at once (below).
build_presets win32 win32-tests

# The SHA-1 paths that the unit tests of a build ran, as the tests printed them.
report_sha1_paths() {
  local paths
  # ctest's log, or the one of the unit tests run as one program (scripts/wine-stage).
  # One of the two logs is missing in each stage: grep's complaint is no failure of the run.
  paths=$(grep -ho "SHA-1 paths run: .*" "build/$1/Testing/Temporary/LastTest.log" \
               "build/$1/Testing/Temporary/UnitTests.log" 2>/dev/null | head -n 1 | tr -d '\r' ||
          true)
  echo "== $1: ${paths:-the SHA-1 tests did not say which paths they ran}"
}

# True when Wine's 32-bit loader starts here: the kernel must execute 32-bit code.
wine32_runs() { /usr/lib/wine/wine --version >/dev/null 2>&1; }

# Where the host runs no 32-bit code, the shipped product's stage runs in a guest machine
# (scripts/guest-run). It is the longest stage, and its emulated processors leave room beside
# them, so it starts now, beside the other builds and the host's stages; its output is kept in
# a log and shown once it has ended, after the host's stages.
guest_stage_log=build/guest/win32-tests-stage.log
host_checks='^(archive_rebuilt_check|foreign_archives_check)$'
guest_stage_pid=
# A run that stops early takes the guest's stage down with it: the stage, the emulator, and
# whatever else they started.
kill_tree() {
  local child
  for child in $(pgrep -P "$1" || true); do kill_tree "$child"; done
  kill "$1" 2>/dev/null || true
}
stop_guest_stage() { [ -z "$guest_stage_pid" ] || kill_tree "$guest_stage_pid"; }
trap stop_guest_stage EXIT
if ! wine32_runs; then
  echo "== tests: win32-tests under 32-bit Wine in a guest machine (scripts/guest-run), since this" \
       "kernel does not execute 32-bit code: the i686 unit tests, built as the product is, as one" \
       "program run, and the scenarios against the shipped build/win32/patch_installer.exe;" \
       "started now, beside the host's stages, its output shown after them"
  mkdir -p build/guest
  # One Wine prefix for the whole stage, made in the guest's memory: one on the host's disk,
  # reached through the emulated machine's file sharing, would be much slower.
  # The checks of the archives that the unit tests and the foreign archives' driver rebuilt are
  # Python and unzip alone, many minutes in the guest's emulated processors: they run here
  # afterwards instead, from the results left in the build folder.
  timed "tests win32-tests in the guest" bash scripts/guest-run \
    env WINEPREFIX=/tmp/wineprefix xvfb-run -a bash scripts/wine-stage --unit-tests-once win32-tests \
    -E "$host_checks" </dev/null >"$guest_stage_log" 2>&1 &
  guest_stage_pid=$!
fi

build_presets linux linux-sanitize linux-i386 win64

# The checks that run here after the guest's stage: ctest in each folder of the build that has one.
host_checks_of_guest_stage() {
  local folder status=0
  for folder in tests/archive tests/foreign; do
    ctest --test-dir "build/win32-tests/$folder" --output-on-failure -R "$host_checks" \
      --fixture-exclude-setup '.*' || status=$?
  done
  return $status
}

# The native stages' tests are independent processes: two at a time, one per core.
echo "== tests: linux"
timed "tests linux" ctest --preset linux -j2
report_sha1_paths linux
echo "== tests: linux under AddressSanitizer and UndefinedBehaviorSanitizer"
# Under the sanitizers the heaviest tables (make_patch, the reliability suite) take minutes each:
# their time limits allow for two at once beside the guest machine's stage.
timed "tests linux-sanitize" ctest --preset linux-sanitize -j2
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
timed "tests linux-i386" ctest --preset linux-i386 -j2 "${i386_excluded[@]}"
report_sha1_paths linux-i386
# Each Wine stage has one Wine server of its own (scripts/wine-stage); a Wine that does not start
# stops the run with its own message, before any test. The scenarios run against the shipped
# product only, under 32-bit Wine: here, or in a guest machine whose kernel runs 32-bit code.
if wine32_runs; then
  echo "== tests: win32-tests under 32-bit Wine: the i686 unit tests, built as the product is," \
       "and the scenarios against the shipped build/win32/patch_installer.exe"
  timed "tests win32-tests" xvfb-run -a bash scripts/wine-stage win32-tests
  report_sha1_paths win32-tests
fi
echo "== tests: win64 under wine64, its unit tests and the author's tools (make_patch.exe, attach_resources.exe) through their Python suites (the scenarios ran against the product)"
# The unit tests as one program run here too: one Wine start per case costs more than the cases.
timed "tests win64" xvfb-run -a bash scripts/wine-stage --unit-tests-once win64 -E '^e2e\.'
report_sha1_paths win64
echo "== fuzz: every target for 20 s, from the committed seeds"
fuzz_scratch=$(mktemp -d)
trap 'rm -rf "$fuzz_scratch"; stop_guest_stage' EXIT
timed "fuzz" env FUZZ_CORPUS="$fuzz_scratch" bash scripts/fuzz.sh 20
if [ -n "$guest_stage_pid" ]; then
  echo "== tests: win32-tests in the guest machine, as it ran beside the stages above"
  guest_stage_status=0
  wait "$guest_stage_pid" || guest_stage_status=$?
  guest_stage_pid=
  cat "$guest_stage_log"
  [ "$guest_stage_status" = 0 ] || exit "$guest_stage_status"
  echo "== tests: win32-tests, the archives that the unit tests and the foreign archives' driver" \
       "rebuilt in the guest, checked here"
  # Their results are in the build folder; the tests that made them ran in the guest. Each
  # runs from its own folder of the build: the build's whole list of tests cannot be read here,
  # since listing the unit tests runs the 32-bit program.
  timed "tests win32-tests' rebuilt archives" host_checks_of_guest_stage
  report_sha1_paths win32-tests
fi
echo "== time: the whole run $SECONDS s"
