#!/usr/bin/env bash
# Builds the export worker's tests with ThreadSanitizer, in a folder of their own, and runs
# them. The worker's run bookkeeping (accepting inputs, counting them, completing a run) is
# shared by the caller's thread and the worker's; a race report there fails this script.
# The tests need no Qt event loop, so no suppression of Qt's internals is needed.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${root}/build-tsan"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCLIPHARVEST_TSAN=ON \
      -DCLIPHARVEST_SANITIZE=OFF -DCLIPHARVEST_FUZZ=OFF >/dev/null
cmake --build "$build" -j2 --target export_worker_tests

# The first report ends the run with a failure code; the tests run three times over to
# give the offers more chances to meet a completion.
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
    "$build/tests/export_worker_tests" --gtest_repeat=3 --gtest_brief=1
