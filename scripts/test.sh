#!/usr/bin/env bash
# Installs what is needed, builds, and runs every C++ and JavaScript test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
npm ci --no-audit --no-fund --loglevel=error

bash scripts/build.sh asan
ctest --test-dir build/asan --output-on-failure -j "$(nproc)"

bash scripts/build.sh release
# Only the test files: test/ also holds their helpers.
node --test test/*.test.js

# The Windows backend, cross-built and tested under Wine.
bash scripts/test-win32.sh
