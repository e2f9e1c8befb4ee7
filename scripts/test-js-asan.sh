#!/usr/bin/env bash
# Runs JavaScript tests against the addon built with AddressSanitizer and
# UBSan (scripts/build.sh addon-asan), so that a memory fault or undefined
# behaviour reached through JavaScript fails the test that reached it:
#   scripts/test-js-asan.sh [test files...]     (default: test/*.test.js)
# Node is not built with the sanitizer, so its runtime is preloaded; leak
# checking is off, as Node itself leaves memory behind at exit.
set -euo pipefail
cd "$(dirname "$0")/.."

addon=build/addon-asan/addon/automationnative.node
[ -f "$addon" ] || bash scripts/build.sh addon-asan
libasan=$(gcc -print-file-name=libasan.so)

export BOX_ADDON_PATH="$PWD/$addon"
export LD_PRELOAD="$libasan${LD_PRELOAD:+:$LD_PRELOAD}"
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:detect_odr_violation=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
if [ "$#" -eq 0 ]; then
  set -- test/*.test.js
fi
node --test "$@"
