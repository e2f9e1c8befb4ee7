#!/usr/bin/env bash
# Finder benchmarks, from one command: builds what they need (optimized, no
# sanitizers), then prints
#  1. Google Benchmark figures: finder queries on generated trees of 10,000,
#     100,000 and 1,000,000 components, on the tree itself, on an
#     IndexedTree of it, and with hits copied out; and the index build;
#  2. the side-by-side table against css-select on the same trees
#     (compare.js), with the ratios.
# Usage: bash bench/finder/run.sh [build folder] [--sizes a,b,c] [--runs N]
#        [--skip-gbench]
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/bench-finder"
if [[ $# -gt 0 && "$1" != --* ]]; then
  build="$(realpath -m "$1")"
  shift
fi
sizes="10000,100000,1000000"
runs=5
gbench=1
while [[ $# -gt 0 ]]; do
  case "$1" in
    --sizes) sizes="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --skip-gbench) gbench=0; shift ;;
    *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DBOX_SANITIZE=OFF -DBOX_BUILD_BENCH=ON -DBOX_BUILD_TESTS=OFF \
  -DBOX_BUILD_ADDON=OFF >/dev/null
cmake --build "$build" --target finder_benchmark finder_tree_gen box-find -j2

if [[ $gbench == 1 ]]; then
  filter="/($(echo "$sizes" | sed 's/,/|/g'))\$"
  "$build/bench/finder/finder_benchmark" --benchmark_min_time=0.2 \
    --benchmark_filter="$filter"
fi

# css-select builds its DOM of the largest tree in memory.
node --max-old-space-size=8192 "$root/bench/finder/compare.js" "$build" \
  --sizes "$sizes" --runs "$runs"
