#!/usr/bin/env bash
# The x11 capture of a 1920x1080 screen, side by side in one run: through
# MIT-SHM (shared pixmaps, the default at this size, and XShmGetImage), a
# plain XGetImage, and a memcpy of a frame of the same size into a new
# image; prints the ratios the bars are about (MIT-SHM at least 3x
# XGetImage, within 2x of the memcpy).
#
#   bash bench/x11/run.sh [build folder]
#
# Builds x11_capture_benchmark in an optimised build without sanitizers
# (build/bench-x11 by default) and runs it in an X session of its own
# (scripts/x11-session.sh: Xvfb at 1920x1080).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
build="${1:-$root/build/bench-x11}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DBOX_SANITIZE=OFF -DBOX_BUILD_BENCH=ON -DBOX_BUILD_TESTS=OFF \
  -DBOX_BUILD_ADDON=OFF >/dev/null
cmake --build "$build" --target x11_capture_benchmark -j2

out=$(mktemp)
trap 'rm -f "$out"' EXIT
scripts/x11-session.sh "$build/bench/x11/x11_capture_benchmark" \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=json >"$out" 2>/dev/null
node -e '
const runs = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).benchmarks;
const median = (name) => runs.find((b) => b.run_name.split("/")[0] === name && b.aggregate_name === "median").real_time;
const shared = median("BM_CaptureSharedPixmap"), shm = median("BM_CaptureShmImage");
const get = median("BM_CaptureXGetImage"), copy = median("BM_MemcpyFrame");
console.log(`1920x1080 capture, median of 5: MIT-SHM shared pixmap ${shared.toFixed(2)} ms, MIT-SHM XShmGetImage + copy ${shm.toFixed(2)} ms, XGetImage ${get.toFixed(2)} ms, memcpy of the frame ${copy.toFixed(2)} ms`);
console.log(`MIT-SHM (shared pixmap) is ${(get / shared).toFixed(1)}x XGetImage (bar: 3x) and ${(shared / copy).toFixed(2)}x the memcpy (bar: within 2x); XShmGetImage + copy ${(shm / copy).toFixed(2)}x`);
' "$out"
