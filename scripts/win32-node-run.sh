#!/usr/bin/env bash
# Runs Node.js for Windows under Wine with the given arguments, e.g.
#
#   scripts/win32-node-run.sh --test test/conformance/reading.test.js
#
# node.exe refuses Wine's Windows version unless NODE_SKIP_PLATFORM_CHECK is
# set, and its standard output to a pipe fails (EBADF), so what it writes
# goes to a file that is shown as it grows; the exit status is node's.
# Under its own virtual display unless BOX_WIN32_DISPLAY=keep (a caller that
# already runs one, such as scripts/test-win32.sh, which also ends Wine).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${BOX_WIN32_DISPLAY:-}" != keep ]; then
  status=0
  BOX_WIN32_DISPLAY=keep xvfb-run -a -s "-screen 0 1024x768x24" \
    bash "$0" "$@" || status=$?
  # Wine's server outlives its last program for a while; not past this run.
  . scripts/win32-wine.sh
  wineserver --kill >/dev/null 2>&1 || true
  if [ "$status" = 124 ] || [ "$status" = 137 ]; then
  echo "win32-node-run: node.exe did not end within ${BOX_WIN32_NODE_TIMEOUT:-1200} s" >&2
fi
exit "$status"
fi

. scripts/win32-wine.sh
box_wine_prefix
node_exe="$(bash scripts/win32-node.sh)"

out="$(mktemp "${TMPDIR:-/tmp}/box-win32-node.XXXXXX")"
trap 'rm -f "$out"' EXIT
# Bounded (BOX_WIN32_NODE_TIMEOUT seconds, 1200 by default): a run that
# hangs fails instead of holding CI until its own limit.
NODE_SKIP_PLATFORM_CHECK=1 timeout --kill-after=10 "${BOX_WIN32_NODE_TIMEOUT:-1200}" \
  wine "$node_exe" "$@" >"$out" 2>&1 </dev/null &
node_pid=$!
tail -n +1 -f --pid="$node_pid" "$out"
status=0
wait "$node_pid" || status=$?
if [ "$status" = 124 ] || [ "$status" = 137 ]; then
  echo "win32-node-run: node.exe did not end within ${BOX_WIN32_NODE_TIMEOUT:-1200} s" >&2
fi
exit "$status"
