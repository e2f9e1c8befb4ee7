#!/usr/bin/env bash
# Builds the tree diff benchmark in an optimized build without sanitizers and
# runs it, then prints DiffTrees and MessageDifferencer::Compare (alone, and
# with a reporter of every difference) side by side.
# Usage: bash bench/tree/run.sh [build folder] [extra benchmark flags...]
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build/bench-tree}"
shift || true

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DBOX_SANITIZE=OFF -DBOX_BUILD_BENCH=ON -DBOX_BUILD_TESTS=OFF \
  -DBOX_BUILD_ADDON=OFF >/dev/null
cmake --build "$build" --target tree_diff_benchmark -j2

json="$build/bench/tree/tree_diff_benchmark.json"
"$build/bench/tree/tree_diff_benchmark" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_out="$json" \
  --benchmark_out_format=json "$@"

python3 - "$json" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
med = {}
for r in runs:
    if r.get("aggregate_name") != "median":
        continue
    name, args = r["run_name"].split("/", 1)
    med[(name, args)] = (r["cpu_time"], r["time_unit"], r.get("label", ""))
print()
# CPU time: the machine may be shared, and waiting for a core is not work.
print("median CPU time per diff; ratio = peer time / DiffTrees time")
print(f"{'case':<34}{'DiffTrees':>12}{'Compare':>12}{'ratio':>8}"
      f"{'Compare+reporter':>19}{'ratio':>8}")
for (name, args), (ours, unit, label) in sorted(med.items()):
    if name != "BM_DiffTrees":
        continue
    first = med.get(("BM_MessageDifferencer", args))
    every = med.get(("BM_MessageDifferencerAll", args))
    if not first or not every:
        continue
    case = f"{int(args.split('/')[0]):,} components, {label}"
    print(f"{case:<34}{ours:>9.0f} {unit}{first[0]:>9.0f} {unit}"
          f"{first[0] / ours:>7.1f}x{every[0]:>16.0f} {unit}"
          f"{every[0] / ours:>7.1f}x")
PY
