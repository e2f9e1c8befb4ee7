#!/usr/bin/env bash
# Recall and precision per kind, table detection and label association of
# the widget recognizer on the committed evaluation set, in one run:
#
#   bash eval/recognizer/run.sh [--no-ocr] [--show]
#
# Builds recognizer_eval (Release) in build/recognizer-eval and runs it on
# eval/recognizer/forms (the set lib/isa.cfg was tuned on) and on
# eval/recognizer/heldout (never used for tuning), with lib/isa.cfg (OCR reads
# the labels with lib/ocr.cfg). --no-ocr skips reading texts (labels then count as wrong);
# --show lists every miss, extra element and wrong label.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build/recognizer-eval
mkdir -p "$build"
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
         -DBOX_BUILD_TESTS=OFF -DBOX_BUILD_BENCH=ON -DBOX_BUILD_ADDON=OFF &&
       cmake --build "$build" --target recognizer_eval -j "${BOX_JOBS:-2}"; } \
     >"$build/eval-build.log" 2>&1; then
  cat "$build/eval-build.log" >&2
  exit 1
fi

for set in forms heldout; do
  echo "== $build/bench/recognizer/recognizer_eval eval/recognizer/$set lib/isa.cfg $*"
  "$build/bench/recognizer/recognizer_eval" "eval/recognizer/$set" lib/isa.cfg "$@"
done
