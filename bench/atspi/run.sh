#!/usr/bin/env bash
# AT-SPI tree read of gtk3-widget-factory, side by side in one run: this
# backend's read (atspi_benchmark: name, role, states, extents and text of
# every element) and a pyatspi walk doing the same reads (pyatspi_walk.py),
# in elements per second.
#
#   bash bench/atspi/run.sh [build folder]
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

# Rounds alternate the two readers, so that both meet the same load.
rounds=${ATSPI_BENCH_ROUNDS:-3}
results=()
for _ in $(seq "$rounds"); do
  results+=("$(/usr/bin/python3 bench/atspi/pyatspi_walk.py "$app" 5)")
  results+=("$(ATSPI_BENCH_PID=$app "$bench" --benchmark_format=json \
    --benchmark_min_time=1 2>/dev/null)")
done

/usr/bin/python3 - "${results[@]}" <<'PY'
import json, statistics, sys
print("gtk3-widget-factory, one window read, elements per second")
ratios = []
cpu_ratios = []
for i in range(1, len(sys.argv), 2):
    py = json.loads(sys.argv[i])
    if "error" in py:
        sys.exit(py["error"])
    run = json.loads(sys.argv[i + 1])["benchmarks"][0]
    ours = run["items_per_second"]
    best = max(py["cold_nodes_per_second"], py["warm_nodes_per_second"])
    ratios.append(ours / best)
    cpu_ratios.append(py["warm_app_cpu_ms"] / max(run["app_cpu_ms"], 1e-9))
    print("  round %d: pyatspi %d elements, %.0f/s cold, %.0f/s warm"
          " (application %.0f ms a walk);"
          " this backend %d elements, %.0f/s, %.1f ms a read"
          " (application %.0f ms); %.1fx"
          % ((i + 1) // 2, py["nodes"], py["cold_nodes_per_second"],
             py["warm_nodes_per_second"], py["warm_app_cpu_ms"],
             run["nodes"], ours, run["real_time"], run["app_cpu_ms"],
             ratios[-1]))
print("  median ratio: %.1fx pyatspi's best walk in elements per second;"
      " %.1fx less processor time in the application"
      % (statistics.median(ratios), statistics.median(cpu_ratios)))
PY
