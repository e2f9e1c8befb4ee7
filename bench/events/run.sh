#!/usr/bin/env bash
# Builds the update-loop benchmark in an optimized build without sanitizers
# and runs it: a loop pass for a window of 10,000 elements, unchanged and
# with one changed leaf, next to the capture + compare, walk and diff alone.
# Usage: bash bench/events/run.sh [build folder] [extra benchmark flags...]
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build/bench-events}"
shift || true

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DBOX_SANITIZE=OFF -DBOX_BUILD_BENCH=ON -DBOX_BUILD_TESTS=OFF \
  -DBOX_BUILD_ADDON=OFF >/dev/null
cmake --build "$build" --target events_benchmark -j2
"$build/bench/events/events_benchmark" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true "$@"
