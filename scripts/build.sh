#!/usr/bin/env bash
# Builds one configuration into build/<name>:
#   scripts/build.sh asan      C++ tests with AddressSanitizer + UBSan
#   scripts/build.sh release   the addon, tools and benchmarks, optimised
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
  *)
    echo "usage: scripts/build.sh asan|release" >&2
    exit 2
    ;;
esac
cmake --build "build/$config" -j "$jobs"
