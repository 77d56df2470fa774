#!/bin/bash
# Windows x64 build from the same sources: cross-compiles the core, the
# gateway and the stand-in host with their tests with mingw-w64 into
# build-win/ (or $QUELB_WIN_BUILD), then runs every test under wine with a
# private prefix inside the build directory.  Fails if any test fails, and
# when wine or the toolchain is missing, saying what is missing.
#
# Wine itself now and then ends a test at once without output, or leaves a
# finished test hanging: each test gets a minute and up to three runs, so
# only a failure that repeats counts.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/windows-common.sh

windows_build
trap windows_stop_wine EXIT
windows_start_wine
echo "windows-test: running the cross-built tests under $(wine --version)"
status=0
(cd "$build" && ctest --output-on-failure -j"${QUELB_JOBS:-$(nproc)}" --timeout 60 --repeat until-pass:3) || status=$?
bash scripts/ctest-skips.sh "$build"
exit $status
