#!/bin/bash
# Builds everything and runs every test: the normal build (unit, gateway
# over the stand-in host, Octave), the sanitizer build, a bounded fuzz run
# and the Windows cross build.  Run from anywhere inside the checkout.
# A stage whose tools are missing fails, naming them; after each test run
# the skipped tests are listed with their reasons.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=${QUELB_JOBS:-$(nproc)}

# Fails the stage unless every command is on the PATH.
require() {
  local stage=$1 missing=()
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "test.sh: the $stage stage needs ${missing[*]}, which is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
}

# ctest in a build folder, then the list of what it skipped and why.
run_ctest() {
  local dir=$1 status=0
  shift
  (cd "$dir" && ctest "$@") || status=$?
  bash scripts/ctest-skips.sh "$dir"
  return $status
}

echo "== normal build"
require normal cmake c++ octave-cli mkoctfile gnuplot valgrind /usr/bin/python3 mpirun
# The Python and MPI tests must run here: a missing module or MPI fails
# the configure.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUELB_PYTHON=ON -DQUELB_PYTHON_REQUIRED=ON -DQUELB_MPI_REQUIRED=ON
cmake --build build -j"$jobs"
run_ctest build --output-on-failure -j"$jobs"

echo "== sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer)"
require sanitizer cmake c++
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQUELB_SANITIZE=ON -DQUELB_OCTAVE=OFF -DQUELB_BENCH=OFF
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest build-asan --output-on-failure -j"$jobs"

echo "== fuzz run (libFuzzer, bounded: ${QUELB_FUZZ_TIME:-60} s)"
require fuzz cmake clang clang++
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQUELB_FUZZ=ON -DQUELB_FUZZ_TIME="${QUELB_FUZZ_TIME:-60}" -DQUELB_OCTAVE=OFF -DQUELB_BENCH=OFF -DQUELB_TESTS=ON
cmake --build build-fuzz -j"$jobs"
run_ctest build-fuzz --output-on-failure -L fuzz

if [ "${QUELB_SKIP_WINDOWS:-0}" = 1 ]; then
  echo "== Windows x64 cross build SKIPPED (QUELB_SKIP_WINDOWS=1)"
else
  echo "== Windows x64 cross build"
  bash scripts/windows-test.sh
fi
echo "== all tests passed"
