#!/usr/bin/env bash
# AT-SPI tree read of gtk3-widget-factory, side by side in one run: this
# backend's read (atspi_benchmark: name, role, states, extents and text of
# every element) and a pyatspi walk doing the same reads (pyatspi_walk.py),
# in elements per second.
#
#   bash bench/atspi/run.sh
#
# Uses build/release (scripts/build.sh release builds atspi_benchmark). Runs
# inside the current X display and D-Bus session when both are set, else
# starts Xvfb and a D-Bus session of its own (the AT-SPI bus starts on
# demand).
set -euo pipefail
cd "$(dirname "$0")/../.."
bench=${ATSPI_BENCHMARK:-build/release/bench/atspi/atspi_benchmark}
[ -x "$bench" ] || { echo "missing $bench: run scripts/build.sh release" >&2; exit 2; }

if [ -z "${DISPLAY:-}" ] || [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  display=99
  while [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null || true' EXIT
  for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$display" ] && break
    sleep 0.1
  done
  DISPLAY=":$display" dbus-run-session -- bash "$0" 2> >(grep -v '^dbus-daemon' >&2)
  exit $?
fi

gtk3-widget-factory >/dev/null 2>&1 &
app=$!
trap 'kill $app 2>/dev/null || true' EXIT

python_result=$(/usr/bin/python3 bench/atspi/pyatspi_walk.py "$app" 5)
bench_result=$(ATSPI_BENCH_PID=$app "$bench" --benchmark_format=json 2>/dev/null)

/usr/bin/python3 - "$python_result" "$bench_result" <<'PY'
import json, sys
py = json.loads(sys.argv[1])
if "error" in py:
    sys.exit(py["error"])
run = json.loads(sys.argv[2])["benchmarks"][0]
ours = run["items_per_second"]
print("gtk3-widget-factory, one window read, elements per second")
print("  pyatspi walk:   %6d elements, %8.0f/s cold, %8.0f/s warm (best of 4)"
      % (py["nodes"], py["cold_nodes_per_second"], py["warm_nodes_per_second"]))
print("  this backend:   %6d elements, %8.0f/s (%.1f ms a read, %d reads)"
      % (run["nodes"], ours, run["real_time"], run["iterations"]))
best = max(py["cold_nodes_per_second"], py["warm_nodes_per_second"])
print("  ratio: %.1fx pyatspi's best" % (ours / best))
PY
