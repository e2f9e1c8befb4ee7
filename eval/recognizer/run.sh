#!/usr/bin/env bash
# Recall and precision per kind, theme and scale, table detection and label
# association of the widget recognizer, in one run:
#
#   bash eval/recognizer/run.sh [SPLIT|DIR ...] [--no-ocr] [--show]
#
# SPLIT is tuning, validation (the default) or heldout: forms drawn by
# generate.py into build/eval-cache/recognizer/SPLIT, drawn again whenever
# generate.py changes (that needs Xvfb, GTK and the themes and fonts of
# scripts/install-deps.sh; about a second a form). A DIR is taken as it is
# (eval/recognizer/forms and eval/recognizer/heldout are older committed sets).
# lib/isa.cfg is tuned on tuning and checked on validation; heldout is scored
# once per change of the recognizer and never tuned on.
#
# Builds recognizer_eval (Release) in build/recognizer-eval. --no-ocr skips
# reading texts (labels then count as wrong); --show lists every miss, extra
# element and wrong label.
set -euo pipefail
cd "$(dirname "$0")/../.."

sets=()
flags=()
for arg in "$@"; do
  case "$arg" in
    --*) flags+=("$arg") ;;
    *) sets+=("$arg") ;;
  esac
done
[ "${#sets[@]}" -gt 0 ] || sets=(validation)

cache=build/eval-cache/recognizer
stamp=$(sha256sum eval/recognizer/generate.py | cut -c1-16)
dirs=()
for set in "${sets[@]}"; do
  case "$set" in
    tuning | validation | heldout)
      dir="$cache/$set"
      if [ "$(cat "$dir/.stamp" 2>/dev/null)" != "$stamp" ]; then
        echo "drawing the $set forms into $dir" >&2
        rm -rf "$dir"
        mkdir -p "$dir"
        xvfb-run -a -s "-screen 0 1280x1024x24" /usr/bin/python3 \
          eval/recognizer/generate.py "$set" "$dir" 2>"$dir.log" ||
          { cat "$dir.log" >&2; exit 1; }
        echo "$stamp" >"$dir/.stamp"
      fi
      dirs+=("$dir") ;;
    *) dirs+=("$set") ;;
  esac
done

build=build/recognizer-eval
mkdir -p "$build"
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
         -DBOX_BUILD_TESTS=OFF -DBOX_BUILD_BENCH=ON -DBOX_BUILD_ADDON=OFF &&
       cmake --build "$build" --target recognizer_eval -j "${BOX_JOBS:-2}"; } \
     >"$build/eval-build.log" 2>&1; then
  cat "$build/eval-build.log" >&2
  exit 1
fi

for dir in "${dirs[@]}"; do
  echo "== $build/bench/recognizer/recognizer_eval $dir lib/isa.cfg ${flags[*]:-}"
  OMP_WAIT_POLICY=passive "$build/bench/recognizer/recognizer_eval" "$dir" \
    lib/isa.cfg "${flags[@]}"
done
