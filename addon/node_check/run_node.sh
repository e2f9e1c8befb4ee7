#!/usr/bin/env bash
# Runs Node for Windows under Wine: run_node.sh NODE_EXE SCRIPT ARGS...
# Node for Windows cannot write to a pipe under Wine, so its output goes to a
# file, printed once it exits; its exit status is returned.
set -uo pipefail
node_exe=$1
shift
out=$(mktemp)
NODE_SKIP_PLATFORM_CHECK=1 wine "$node_exe" "$@" >"$out" 2>&1 </dev/null
status=$?
cat "$out"
rm -f "$out"
exit "$status"
