#!/usr/bin/env bash
# Packs the package, installs the tarball into an empty folder (outside this
# one, so nothing here can stand in for what the package lacks), and runs a
# script there against the simulated desktop.
#
#   bash scripts/test-package.sh                    the install step copies build/release's addon
#   BOX_PACK_BUILD=1 bash scripts/test-package.sh   the install step builds it from the tarball
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tarball="$work/$(npm pack --silent --pack-destination "$work" | tail -n 1)"
echo "packed $(basename "$tarball"): $(du -k "$tarball" | cut -f1) kB, $(tar -tzf "$tarball" | grep -vc '/$') files"
for unwanted in package/test/ package/bench/ package/eval/ package/examples/ _test.cc; do
  if tar -tzf "$tarball" | grep -q "$unwanted"; then
    echo "the package ships $unwanted" >&2
    exit 1
  fi
done

mkdir "$work/app"
cd "$work/app"
npm init -y >/dev/null
if [ -n "${BOX_PACK_BUILD:-}" ]; then
  npm install --no-audit --no-fund --loglevel=error "$tarball"
else
  BOX_ADDON_PATH="$repo/build/release/addon/automationnative.node" \
    npm install --no-audit --no-fund --loglevel=error "$tarball"
fi
test -f node_modules/box/build/release/addon/automationnative.node

cat > check.mjs <<'SCRIPT'
import box from 'box';
import { application } from 'box/promises';

box.sim.load({ windows: [{ handle: 7, title: 'Form', processId: 70, rect: [10, 10, 210, 110],
  element: { controlType: 'window', name: 'Form', rect: [10, 10, 200, 100],
    children: [{ controlType: 'button', name: 'OK', rect: [20, 40, 80, 24] }] } }] });
const app = await application('Form');
console.log((await app.tree()).toString());
await app.locator('button[name="OK"]').click();
console.log(JSON.stringify(box.sim.state().cursor));
SCRIPT
out=$(env -u BOX_ADDON_PATH BOX_PLATFORM=sim node check.mjs)
echo "$out"
grep -q '^  button name="OK" (10,30 80x24)  :root>button:nth-child(1)$' <<<"$out"
grep -q '^\[60,52\]$' <<<"$out"
env -u BOX_ADDON_PATH BOX_PLATFORM=sim npx --no-install box inspect >/dev/null
echo "the packed package installs and runs a script"
