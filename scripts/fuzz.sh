#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build/fuzz and runs each for a
# fixed time, starting from its seed corpus (fuzz/corpus/NAME):
#   scripts/fuzz.sh [seconds per target] [target ...]
# A crash, a leak, a timeout or a failed check stops that target; its
# reproducer is kept in build/fuzz/crashes/NAME/ (and printed in base64), the
# other targets still run, and the script fails. A reproducer belongs in
# fuzz/regressions/NAME/ once fixed: the test build replays it from there.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-15}"
shift || true
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  targets=(finder guards png image_selector page_json keystroke_list
           config_file content_pattern trigger sim_scene)
fi

CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBOX_FUZZ=ON -DBOX_BUILD_TESTS=OFF \
  -DBOX_BUILD_ADDON=OFF -DBOX_BUILD_BENCH=OFF >/dev/null
names=()
for t in "${targets[@]}"; do names+=("${t}_fuzzer"); done
cmake --build build/fuzz -j "${BOX_JOBS:-$(nproc)}" --target "${names[@]}"

failed=()
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
for t in "${targets[@]}"; do
  work="build/fuzz/corpus/$t"
  crashes="build/fuzz/crashes/$t"
  log="build/fuzz/logs/$t.log"
  mkdir -p "$work" "$crashes" "$(dirname "$log")"
  status=0
  "build/fuzz/fuzz/${t}_fuzzer" -max_total_time="$seconds" -timeout=30 \
    -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$crashes/" "$work" "fuzz/corpus/$t" >"$log" 2>&1 ||
    status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  if [ "$status" -ne 0 ]; then
    failed+=("$t")
    echo "fuzz $t: FAILED after ${runs:-?} executions; log $log"
    tail -n 40 "$log"
    for f in "$crashes"/*; do
      [ -f "$f" ] || continue
      echo "reproducer $f (base64):"
      base64 -w 0 "$f"
      echo
    done
  else
    echo "fuzz $t: ${runs:-?} executions in ${seconds}s, no failure"
  fi
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz targets that failed: ${failed[*]}"
  exit 1
fi
