#!/usr/bin/env bash
# The main job: installs what is needed, builds the addon, and runs the demo
# on the default desktop (the simulated one where no real backend exists).
#   bash scripts/demo.sh [output folder]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
npm ci --no-audit --no-fund --loglevel=error
bash scripts/build.sh release
node examples/demo.js "$@"
