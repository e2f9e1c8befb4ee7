#!/usr/bin/env bash
# Builds the image benchmarks in an optimized build without sanitizers, runs
# them, and prints our figures next to OpenCV's and libpng's with the ratios.
# Usage: bash bench/image/run.sh [build folder] [extra benchmark flags...]
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build/images-bench}"
shift || true

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DBOX_SANITIZE=OFF -DBOX_BUILD_BENCH=ON -DBOX_BUILD_TESTS=OFF \
  -DBOX_BUILD_ADDON=OFF >/dev/null
cmake --build "$build" --target image_benchmark -j2

json="$build/bench/image/image_benchmark.json"
"$build/bench/image/image_benchmark" --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_out="$json" \
  --benchmark_out_format=json "$@"

python3 - "$json" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
to_us = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}
med = {}
for r in runs:
    if r.get("aggregate_name") != "median":
        continue
    med[r["run_name"]] = (r["cpu_time"] * to_us[r["time_unit"]], r)

def us(name):
    return med[name][0] if name in med else float("nan")

def counter(name, key):
    return med[name][1].get(key, float("nan")) if name in med else float("nan")

# CPU time: the machine may be shared, and waiting for a core is not work.
print()
print("Exact search of a 16x16 feature in 1920x1080, median CPU time in us")
print("  Find = the search alone; Search = a one-feature image selector")
print("  (copy of the picture, key, Find, combination)")
print(f"{'case':<8}{'hits':>6}{'Find':>9}{'Search':>9}{'gray MT':>10}"
      f"{'BGRA MT':>10}{'gray/Find':>11}{'gray/Search':>13}{'BGRA/Find':>11}")
for i, case in enumerate(["none", "one", "~2000"]):
    find = us(f"BM_FeatureFind/{i}")
    search = us(f"BM_SelectorSearch/{i}")
    gray = us(f"BM_MatchTemplateGray/{i}")
    bgra = us(f"BM_MatchTemplateBgra/{i}")
    hits = counter(f"BM_FeatureFind/{i}", "hits")
    peer = counter(f"BM_MatchTemplateGray/{i}", "hits")
    note = "" if hits == peer else f"  (peer found {peer:.0f})"
    print(f"{case:<8}{hits:>6.0f}{find:>9.0f}{search:>9.0f}{gray:>10.0f}"
          f"{bgra:>10.0f}{gray / find:>10.0f}x{gray / search:>12.0f}x"
          f"{bgra / find:>10.0f}x{note}")
for label, name in [("one read pass over the picture", "BM_PicturePass"),
                    ("one copy of the picture", "BM_PictureCopy")]:
    base = us(name)
    print(f"no-hit against {label} ({base:.0f} us): "
          f"Find {us('BM_FeatureFind/0') / base:.1f}x, "
          f"Search {us('BM_SelectorSearch/0') / base:.1f}x")
print(f"combination work bound spent to the end: "
      f"{us('BM_CombineUntilBound') / 1e3:.0f} ms")

print()
print("Changed regions of a 1080p pair, median CPU time in us")
print("  ours = the update loop's finder; OpenCV = compare + findContours")
print("  warm: memory reused from call to call; cold: a new caller's first")
print("  call, on memory the system must fault in")
print(f"{'case':<14}{'ours':>8}{'OpenCV':>8}{'ratio':>7}"
      f"{'ours cold':>11}{'OpenCV cold':>13}{'ratio':>7}")
for i, case in enumerate(["few changes", "full frame"]):
    ours = us(f"BM_ChangedRegions/{i}")
    peer = us(f"BM_OpenCvCompareContours/{i}")
    ours_cold = us(f"BM_ChangedRegionsCold/{i}/iterations:30")
    peer_cold = us(f"BM_OpenCvCompareContoursCold/{i}/iterations:30")
    found = counter(f"BM_ChangedRegions/{i}", "regions")
    print(f"{case:<14}{ours:>8.0f}{peer:>8.0f}{peer / ours:>6.1f}x"
          f"{ours_cold:>11.0f}{peer_cold:>13.0f}{peer_cold / ours_cold:>6.1f}x"
          f"   ({found:.0f} regions after merging)")

print()
print("PNG of a 1080p screenshot-like picture")
ours, peer = us("BM_WritePng"), us("BM_WritePngLibpngDefaults")
print(f"  encode, level 1:         {ours / 1e3:7.1f} ms "
      f"{counter('BM_WritePng', 'bytes') / 1e3:8.1f} kB")
print(f"  encode, libpng defaults: {peer / 1e3:7.1f} ms "
      f"{counter('BM_WritePngLibpngDefaults', 'bytes') / 1e3:8.1f} kB"
      f"   ({peer / ours:.1f}x the time)")
print(f"  decode:                  {us('BM_ReadPng') / 1e3:7.1f} ms")
print("  round trip gives the same bytes:",
      "yes" if counter("BM_WritePng", "roundtrip_ok") == 1 else "NO")
PY
