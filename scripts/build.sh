#!/usr/bin/env bash
# Builds one configuration into build/<name>:
#   scripts/build.sh asan      C++ tests with AddressSanitizer + UBSan
#   scripts/build.sh release   the addon, tools and benchmarks, optimised
#   scripts/build.sh addon-asan the addon alone with AddressSanitizer + UBSan,
#                               for the JavaScript tests (scripts/test-js-asan.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/compiler-cache.sh

config="${1:-release}"
jobs="${BOX_JOBS:-$(nproc)}"
case "$config" in
  asan)
    cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DBOX_SANITIZE=ON -DBOX_BUILD_ADDON=OFF -DBOX_BUILD_BENCH=OFF >/dev/null
    ;;
  release)
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DBOX_BUILD_TESTS=OFF -DBOX_BUILD_BENCH=ON -DBOX_BUILD_ADDON=ON >/dev/null
    ;;
  addon-asan)
    cmake -S . -B build/addon-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DBOX_SANITIZE=ON -DBOX_BUILD_TESTS=OFF -DBOX_BUILD_BENCH=OFF \
      -DBOX_BUILD_ADDON=ON >/dev/null
    cmake --build build/addon-asan -j "$jobs" --target automationnative
    exit 0
    ;;
  *)
    echo "usage: scripts/build.sh asan|release|addon-asan" >&2
    exit 2
    ;;
esac
cmake --build "build/$config" -j "$jobs"
