#!/usr/bin/env bash
# AT-SPI tree read of gtk3-widget-factory, side by side in one run: this
# backend's read (atspi_benchmark: name, role, states, extents and text of
# every element) and a pyatspi walk doing the same reads (pyatspi_walk.py),
# in elements per second.
#
#   bash bench/atspi/run.sh [build folder]
#
# Each round prints both readers' first read (a fresh process: a fresh
# connection, nothing known of the application) and their warm reads.
#
# Builds atspi_benchmark in an optimised build without sanitizers
# (build/bench-atspi by default). Runs inside the current X display and D-Bus
# session when both are set, else in a session of its own
# (scripts/x11-session.sh). ATSPI_BENCH_ROUNDS sets the rounds (3).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
build="${1:-$root/build/bench-atspi}"

if [ -z "${ATSPI_BENCH_BUILT:-}" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DBOX_SANITIZE=OFF -DBOX_BUILD_BENCH=ON -DBOX_BUILD_TESTS=OFF \
    -DBOX_BUILD_ADDON=OFF >/dev/null
  cmake --build "$build" --target atspi_benchmark -j2
  export ATSPI_BENCH_BUILT=1
fi
bench="$build/bench/atspi/atspi_benchmark"

if [ -z "${DISPLAY:-}" ] || [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  exec scripts/x11-session.sh bash "$0" "$build"
fi

gtk3-widget-factory >/dev/null 2>&1 &
app=$!
trap 'kill $app 2>/dev/null || true' EXIT

# The application makes its accessible objects when they are first asked
# for: one walk before the rounds makes them, so that every first read and
# first walk meets the same application.
/usr/bin/python3 bench/atspi/pyatspi_walk.py "$app" 1 >/dev/null

# Rounds alternate the two readers, so that both meet the same load. Each
# reader is a fresh process: its first read is a first connection, nothing
# known of the application.
rounds=${ATSPI_BENCH_ROUNDS:-3}
results=()
for _ in $(seq "$rounds"); do
  results+=("$(/usr/bin/python3 bench/atspi/pyatspi_walk.py "$app" 5)")
  results+=("$(ATSPI_BENCH_PID=$app "$bench" --benchmark_format=json \
    --benchmark_min_time=1 2>/dev/null)")
done

/usr/bin/python3 - "${results[@]}" <<'PY'
import json, statistics, sys
print("gtk3-widget-factory, one window read, elements per second.")
print("  Both count the window and every element under it. pyatspi walks"
      " every child; this backend reads a table that manages its descendants"
      " by the cells it shows, so the factory's table's column headers are"
      " not among its elements.")
print("  first: pyatspi's first walk in a fresh process (window found"
      " beforehand, not timed; with finding it in brackets); this backend's"
      " first read in a fresh process (connecting and finding the window"
      " timed). warm: pyatspi's best later walk; this backend's mean read.")
first, first_found, warm, cpu_ratios, first_cpu = [], [], [], [], []
for i in range(1, len(sys.argv), 2):
    py = json.loads(sys.argv[i])
    if "error" in py:
        sys.exit(py["error"])
    runs = json.loads(sys.argv[i + 1])["benchmarks"]
    cold = next(b for b in runs
                if b["name"].startswith("BM_AtspiWindowFirstRead/"))
    run = next(b for b in runs if b["name"].startswith("BM_AtspiWindowRead/"))
    ours = run["items_per_second"]
    ours_first = cold["items_per_second"]
    py_first_found = py["nodes"] / (py["cold_seconds"] + py["find_seconds"])
    best = max(py["cold_nodes_per_second"], py["warm_nodes_per_second"])
    first.append(ours_first / py["cold_nodes_per_second"])
    first_found.append(ours_first / py_first_found)
    warm.append(ours / best)
    cpu_ratios.append(py["warm_app_cpu_ms"] / max(run["app_cpu_ms"], 1e-9))
    first_cpu.append(py["cold_app_cpu_ms"] / max(cold["app_cpu_ms"], 1e-9))
    print("  round %d: first: pyatspi %d elements, %.0f/s, %.1f ms"
          " (%.0f/s, %.1f ms), application %.0f ms; this backend %d"
          " elements, %.0f/s, %.1f ms (connecting %.1f ms, finding the window"
          " %.1f ms), application %.0f ms; %.1fx (%.1fx)"
          % ((i + 1) // 2, py["nodes"], py["cold_nodes_per_second"],
             py["cold_seconds"] * 1e3, py_first_found,
             (py["cold_seconds"] + py["find_seconds"]) * 1e3,
             py["cold_app_cpu_ms"], cold["nodes"], ours_first,
             cold["real_time"], cold["connect_ms"], cold["find_ms"],
             cold["app_cpu_ms"], first[-1], first_found[-1]))
    print("           warm: pyatspi %.0f/s best walk (application %.0f ms"
          " a walk); this backend %.0f/s, %.1f ms a read (application"
          " %.0f ms); %.1fx"
          % (best, py["warm_app_cpu_ms"], ours, run["real_time"],
             run["app_cpu_ms"], warm[-1]))
print("  median ratios: first read %.1fx pyatspi's first walk (%.1fx with"
      " finding the window), %.1fx less processor time in the application;"
      " warm %.1fx pyatspi's best walk, %.1fx less processor time in the"
      " application"
      % (statistics.median(first), statistics.median(first_found),
         statistics.median(first_cpu), statistics.median(warm),
         statistics.median(cpu_ratios)))
PY
