#!/usr/bin/env bash
# Installs what is needed, builds, and runs every C++ and JavaScript test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
. scripts/compiler-cache.sh
npm ci --no-audit --no-fund --loglevel=error

bash scripts/build.sh asan
ctest --test-dir build/asan --output-on-failure -j "$(nproc)"

bash scripts/build.sh release
# Only the test files: test/ also holds their helpers. The conformance suite
# runs here on the simulated desktop, and below on x11. They include the
# promise layer's tests, the README's scripts and the type check (tsc).
node --test test/*.test.js test/conformance/*.test.js

# The packed package, installed into an empty folder, runs a script (the
# install step copies the addon just built rather than building it again).
bash scripts/test-package.sh

# JavaScript tests again, against the addon built with AddressSanitizer and
# UBSan: a memory fault reached through JavaScript fails its test. They take
# about twice as long there; these are the files that reach the most native
# code for their time (every entry point under hostile arguments, input,
# queries, guards, events, tree modes, triggers).
bash scripts/build.sh addon-asan
bash scripts/test-js-asan.sh test/robustness.test.js test/tree_modes.test.js \
  test/events.test.js test/hostile.test.js test/application_input.test.js \
  test/application_queries.test.js test/application_guards.test.js \
  test/triggers.test.js

# The Windows backend, cross-built and tested under Wine.
bash scripts/test-win32.sh

# The real X desktop, in a session of its own (Xvfb, openbox, the AT-SPI
# bus): the x11 backend's C++ tests (windows to clipboard, then AT-SPI), then
# the JS tests that drive real GTK applications (and those again against the
# sanitized addon). The platform-free JS tests run on x11 too: of
# test/*.test.js only ie_script.test.js does not script the simulated
# desktop. The x11 tests and the conformance suite drive GTK
# applications with the user's pointer and keys, which one file at a time
# may own.
scripts/x11-session.sh bash -c '
  set -e
  build/asan/platform/x11/platform_x11_test
  build/asan/platform/x11/atspi/platform_x11_atspi_test
  node --test --test-concurrency=1 test/x11/*.test.js
  BOX_PLATFORM=x11 node --test test/ie_script.test.js
  BOX_PLATFORM=x11 node --test --test-concurrency=1 test/conformance/*.test.js
  bash scripts/test-js-asan.sh --test-concurrency=1 test/x11/*.test.js
'

# Every fuzz target for a fixed time from its seed corpus (BOX_FUZZ_SECONDS
# each, 15 by default: about three minutes in all after the clang build). A
# crash, leak or timeout fails CI; its reproducer stays in
# build/fuzz/crashes/NAME/ and is printed in base64. Last, so that a finding
# does not hide the other tests' results.
bash scripts/fuzz.sh "${BOX_FUZZ_SECONDS:-15}"
