#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the sanitizer preset and runs every fuzz target for a while, in parallel.
# Usage: scripts/fuzz.sh [seconds per target]   (default 60)
# A target fuzz_X may have a seed maker seed_X, run as: seed_X CORPUS_DIR SHARED_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build/sanitize
shared=$(cd .. && pwd)/shared
# Always builds first, so that what runs is what the tree holds now.
scripts/setup.sh sanitize

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
pids=()
names=()
while IFS= read -r target; do
  name=$(basename "$target")
  corpus=$build/fuzz/corpus/$name
  rm -rf "$corpus" && mkdir -p "$corpus"
  seeder=$(dirname "$target")/seed_${name#fuzz_}
  [[ -x $seeder ]] && "$seeder" "$corpus" "$shared"
  echo "fuzzing $name for ${seconds}s with $(find "$corpus" -type f | wc -l) seeds"
  # The loaders' fuzz builds cap pictures far below the program's budget, so any allocation over
  # the malloc limit is a fault, not a big picture.
  "$target" "$corpus" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=512 \
    -timeout=10 -print_final_stats=1 >"$build/fuzz/$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
done < <(find "$build/fuzz" -type f -executable -name 'fuzz_*' | sort)
((${#pids[@]})) || { echo "no fuzz targets in $build/fuzz" >&2; exit 1; }
status=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "${names[$i]}: $(grep -E '^stat::number_of_executed_units' "$build/fuzz/${names[$i]}.log" | awk '{print $2}') runs, no fault"
  else
    echo "${names[$i]}: FAILED" >&2
    tail -n 60 "$build/fuzz/${names[$i]}.log" >&2
    status=1
  fi
done
exit $status
