#!/usr/bin/env bash
# Builds the tree diff benchmark in an optimized build without sanitizers and
# runs it, then prints DiffSnapshots, DiffTrees and MessageDifferencer::Compare
# (alone, and with a reporter of every difference) side by side, warm and
# cold, the time to build a snapshot from a protobuf tree, and the heap a
# 1,000,000-component tree holds in either form.
# Usage: bash bench/tree/run.sh [build folder] [extra benchmark flags...]
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build/bench-tree}"
shift || true

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DBOX_SANITIZE=OFF -DBOX_BUILD_BENCH=ON -DBOX_BUILD_TESTS=OFF \
  -DBOX_BUILD_ADDON=OFF >/dev/null
cmake --build "$build" --target tree_diff_benchmark tree_memory -j2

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
    args = args.replace("/iterations:20", "")
    med[(name, args)] = (r["cpu_time"], r.get("label", ""))
print()
# CPU time: the machine may be shared, and waiting for a core is not work.
print("median CPU time per diff in us; ratio = other time / DiffSnapshots time")
print("warm: the same pair again and again; cold: caches flushed before each call")
head = (f"{'case':<34}{'':>6}{'Snapshots':>11}{'DiffTrees':>11}{'ratio':>7}"
        f"{'Compare':>10}{'ratio':>7}{'Compare+rep':>13}{'ratio':>7}")
print(head)
for (name, args), (ours, label) in sorted(med.items()):
    if name != "BM_DiffSnapshots":
        continue
    case = f"{int(args.split('/')[0]):,} components, {label}"
    for mode, suffix in (("warm", ""), ("cold", "Cold")):
        snap = med.get(("BM_DiffSnapshots" + suffix, args))
        old = med.get(("BM_DiffTrees" + suffix, args))
        first = med.get(("BM_MessageDifferencer" + suffix, args))
        every = med.get(("BM_MessageDifferencerAll", args)) if not suffix else None
        if not snap or not old or not first:
            continue
        line = (f"{case if mode == 'warm' else '':<34}{mode:>6}{snap[0]:>11.1f}"
                f"{old[0]:>11.1f}{old[0] / snap[0]:>6.0f}x"
                f"{first[0]:>10.1f}{first[0] / snap[0]:>6.0f}x")
        if every:
            line += f"{every[0]:>13.1f}{every[0] / snap[0]:>6.0f}x"
        print(line)
print()
for (name, args), (t, _) in sorted(med.items()):
    if name == "BM_SnapshotFromProto":
        print(f"snapshot of a {int(args):,}-component protobuf tree: {t:,.0f} us")
PY

echo
"$build/bench/tree/tree_memory" 1000000
