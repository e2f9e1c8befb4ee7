#!/usr/bin/env bash
# Builds box-find and runs it on the sample tree and requests in
# examples/finder: a finder with a content pattern, a finder listing every
# button, and a find request (the element after the "Password" label).
# Usage: bash tools/finder/demo.sh [build folder]
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(realpath -m "${1:-$root/build/demo}")"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DBOX_BUILD_ADDON=OFF >/dev/null
cmake --build "$build" --target box-find -j2 >/dev/null

find_tool="$build/tools/finder/box-find"
examples="$root/examples/finder"
run() {
  echo "\$ box-find $*"
  (cd "$examples" && "$find_tool" "$@")
  echo
}
run --tree login-form.json --finder ok-button.json
run --tree login-form.json --finder all-buttons.json
run --tree login-form.json --find password-field.json
