#!/usr/bin/env bash
# The main job: installs what is needed, builds the addon, runs the demo on
# the simulated desktop, then on the real X desktop (examples/demo_x11.js,
# inside a session of its own when no DISPLAY is set).
#   bash scripts/demo.sh [output folder]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
npm ci --no-audit --no-fund --loglevel=error
bash scripts/build.sh release
BOX_PLATFORM=sim node examples/demo.js "$@"
if [ -n "${DISPLAY:-}" ]; then
  BOX_PLATFORM=x11 node examples/demo_x11.js "$@"
else
  scripts/x11-session.sh env BOX_PLATFORM=x11 node examples/demo_x11.js "$@"
fi
