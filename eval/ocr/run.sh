#!/usr/bin/env bash
# Exact-line accuracy and per-line time of our OCR against the tesseract
# command line, on the committed evaluation set, in one run:
#
#   bash eval/ocr/run.sh [MODE] [tuning|validation|heldout]
#
# MODE 0, 1 or 2 of Ocr::Extract (default 1). Without a split name the
# committed crops are measured. The splits are drawn by generate.py into
# build/eval-cache/ocr/<split>, again whenever generate.py changes (needs
# Xvfb and the GTK packages of scripts/install-deps.sh): "tuning" (400 crops,
# the tuning fonts and colours in every anti-aliasing mode) and the committed
# crops are what lib/ocr.cfg and the preparation are tuned on; "validation"
# (400 crops, same kinds, another seed) checks a change before "heldout"
# (400 crops of other fonts and theme colours) measures it, once per change.
#
# Ours: Ocr::Extract on each crop with lib/ocr.cfg, engine warm, font height
# from the crop's font size class. Command line: `tesseract --psm 7` over all
# crops upscaled 2x (cubic), one batch run over a list file, so that its
# start-up counts once; its per-line time is the batch's wall time divided by
# the number of lines. Exits 0 when ours is at least as accurate and at most
# 1.2x slower per line. OCR_EVAL_SHOW=1 lists the lines either got wrong.
#
# Both run with the same OpenMP limit (default 1 thread): Tesseract's OpenMP
# threads only contend with each other on a loaded 2-core machine, and a
# per-line figure should not depend on what else the machine is doing.
set -euo pipefail
export OMP_THREAD_LIMIT="${OMP_THREAD_LIMIT:-1}"
cd "$(dirname "$0")/../.."
mode="${1:-1}"
data=eval/ocr
split="${2:-}"
case "$split" in
  "" | tuning | validation | heldout) ;;
  *)
    echo "unknown split $split (tuning, validation or heldout)" >&2
    exit 2
    ;;
esac
if [ -n "$split" ]; then
  data="build/eval-cache/ocr/$split"
  stamp=$(sha256sum eval/ocr/generate.py | cut -c1-16)
  if [ "$(cat "$data/.stamp" 2>/dev/null)" != "$stamp" ]; then
    rm -rf "$data"
    mkdir -p "$data"
    xvfb-run -a -s "-screen 0 1280x1024x24" /usr/bin/python3 \
      eval/ocr/generate.py "$data" 400 "$split" 2>"$data.log" ||
      { cat "$data.log" >&2; exit 1; }
    echo "$stamp" >"$data/.stamp"
  fi
fi

if ! command -v tesseract >/dev/null 2>&1; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq \
    --no-install-recommends tesseract-ocr >/dev/null
fi

build=build/ocr-eval
mkdir -p "$build"
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
         -DBOX_BUILD_TESTS=OFF -DBOX_BUILD_BENCH=ON -DBOX_BUILD_ADDON=OFF &&
       cmake --build "$build" --target ocr_eval -j "${BOX_JOBS:-2}"; } \
     >"$build/eval-build.log" 2>&1; then
  cat "$build/eval-build.log" >&2
  exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/bench/ocr/ocr_eval" prepare "$data" "$work" >/dev/null

echo "OMP_THREAD_LIMIT=$OMP_THREAD_LIMIT"
echo "command line: tesseract $work/list.txt $work/cli --psm 7"
start=$(date +%s%N)
tesseract "$work/list.txt" "$work/cli" --psm 7 >/dev/null 2>&1
end=$(date +%s%N)
seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')

echo "ours: $build/bench/ocr/ocr_eval compare $data lib/ocr.cfg $mode"
"$build/bench/ocr/ocr_eval" compare "$data" lib/ocr.cfg "$mode" \
  "$work/cli.txt" "$seconds"
