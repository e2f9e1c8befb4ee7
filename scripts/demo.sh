#!/usr/bin/env bash
# The main job: installs what is needed, builds the addon, runs the demo on
# the simulated desktop, then on the real X desktop (examples/demo_x11.js,
# inside a session of its own when no DISPLAY is set).
#   bash scripts/demo.sh [output folder]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# npm records what it installed in node_modules/.package-lock.json; when that
# is newer than the lockfile and package.json, node_modules is current, and a
# new `npm ci` would only touch node-addon-api's headers and so rebuild the
# addon.
if [ node_modules/.package-lock.json -nt package-lock.json ] &&
   [ node_modules/.package-lock.json -nt package.json ]; then
  echo "node_modules is current; npm ci skipped"
else
  npm ci --no-audit --no-fund --loglevel=error
fi
bash scripts/build.sh release
BOX_PLATFORM=sim node examples/demo.js "$@"
if [ -n "${DISPLAY:-}" ]; then
  BOX_PLATFORM=x11 node examples/demo_x11.js "$@"
else
  scripts/x11-session.sh env BOX_PLATFORM=x11 node examples/demo_x11.js "$@"
fi
