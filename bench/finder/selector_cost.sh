#!/usr/bin/env bash
# Selectors of many descendant tokens on deep chains, as a find and as a
# guard: time and peak memory of each, one process per case.
# Usage: bash bench/finder/selector_cost.sh [build folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build/bench-finder}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DBOX_SANITIZE=OFF -DBOX_BUILD_BENCH=ON -DBOX_BUILD_TESTS=OFF \
  -DBOX_BUILD_ADDON=OFF >/dev/null
cmake --build "$build" --target selector_cost -j2 >/dev/null
for form in find guard; do
  for c in "30 5" "40 6" "1000 8" "1000 2" "400 2"; do
    # A case that would exhaust the machine is stopped after a minute or
    # at 4 GB of address space.
    (ulimit -v 4194304; timeout 60 "$build/bench/finder/selector_cost" $c "$form") ||
      echo "$form $c: stopped (60 s or 4 GB)"
  done
done
