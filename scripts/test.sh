#!/usr/bin/env bash
# Builds everything and runs every test: a normal build with a fault-injection run (writing
# fails as on a full disk), then an AddressSanitizer + UndefinedBehaviorSanitizer build, a
# ThreadSanitizer run of the exporter's stress tests, then each fuzz target for a short while.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/install-pam-service.sh

jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-20}

echo "== normal build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== fault injection"
scripts/fault-injection.sh build

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCLIPHARVEST_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== ThreadSanitizer: the exporter under stress"
scripts/tsan-export.sh

echo "== fuzz targets, ${fuzz_seconds} s each"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCLIPHARVEST_FUZZ=ON -DCLIPHARVEST_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzzers
for target in build-fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  starters="fuzz/starters/$name"
  [ -d "$starters" ] || starters=""
  echo "-- $name"
  "$target" -max_total_time="$fuzz_seconds" -max_len=300000 -print_final_stats=0 "$corpus" $starters 2>&1 | tail -n 2
done
echo "== all tests passed"
