#!/bin/bash
# Builds everything and runs every test: the normal build (unit, gateway
# over the stand-in host, Octave), the sanitizer build, a bounded fuzz run
# and the Windows cross build.  Run from anywhere inside the checkout.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
echo "== normal build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

echo "== sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQUELB_SANITIZE=ON -DQUELB_OCTAVE=OFF -DQUELB_BENCH=OFF
cmake --build build-asan -j"$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$jobs")

# QUELB_FUZZ_TIME: seconds of the bounded run (60 by default), given to
# every configure so that a changed value takes effect in an existing tree.
echo "== fuzz run (libFuzzer, bounded)"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQUELB_FUZZ=ON -DQUELB_OCTAVE=OFF -DQUELB_BENCH=OFF -DQUELB_TESTS=ON \
  -DQUELB_FUZZ_TIME="${QUELB_FUZZ_TIME:-60}"
cmake --build build-fuzz -j"$jobs"
(cd build-fuzz && ctest --output-on-failure -L fuzz)

if [ "${QUELB_SKIP_WINDOWS:-0}" != 1 ]; then
  echo "== Windows x64 cross build"
  bash scripts/windows-test.sh
fi
echo "== all tests passed"
