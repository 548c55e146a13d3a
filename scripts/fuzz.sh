#!/usr/bin/env bash
# Runs every fuzz target (fuzz/<name>_fuzz.cpp) for SECONDS each, one after another on one
# core. Each target's corpus grows in build/fuzz/corpus/<name> from one run to the next, seeded
# from fuzz/corpus/<name>, which stays as committed (libFuzzer adds inputs to its first corpus
# folder only). A finding is kept in build/fuzz/findings/<name>/ with the run's log beside it.
# Ends with the executions of each target; fails when any target found something.
#
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]     (default: 300 s each, every target)
#   FUZZ_CORPUS=DIR  grow the corpora under DIR instead (CI passes a scratch folder)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-300}
[ $# -gt 0 ] && shift
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for harness in fuzz/*_fuzz.cpp; do
    name=${harness#fuzz/}
    targets+=("${name%_fuzz.cpp}")
  done
fi
corpora=${FUZZ_CORPUS:-build/fuzz/corpus}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j 2

# A single allocation above 256 MiB is a finding: no input of a few KiB needs one. So is an
# input that takes more than 10 s.
limits=(-rss_limit_mb=2048 -malloc_limit_mb=256 -timeout=10)

summary=()
failed=0
for target in "${targets[@]}"; do
  corpus=$corpora/$target
  findings=build/fuzz/findings/$target
  log=$findings/last-run.log
  mkdir -p "$corpus" "$findings"
  options=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$findings/"
           "${limits[@]}")
  [ -f "fuzz/dict/$target.dict" ] && options+=(-dict="fuzz/dict/$target.dict")
  echo "== fuzz: $target for ${seconds} s"
  status=clean
  if ! "build/fuzz/bin/fuzz_$target" "${options[@]}" "$corpus" "fuzz/corpus/$target" \
      >"$log" 2>&1; then
    status="FINDING (see $findings)"
    failed=1
    grep -E '^==[0-9a-z]+==|property broken|SUMMARY|^artifact_prefix|Test unit written' "$log" |
      head -n 20 || true
  fi
  runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
  rate=$(awk '/stat::average_exec_per_sec/ {print $2}' "$log")
  summary+=("$(printf '%-16s %12s executions %8s exec/s  %s' "$target" "${runs:-?}" "${rate:-?}" \
    "$status")")
done

echo "== fuzz: ${seconds} s per target"
printf '%s\n' "${summary[@]}"
exit $failed
