#!/bin/bash
# Windows x64 build from the same sources: cross-compiles the core, the
# gateway and the stand-in host with their tests with mingw-w64 into
# build-win/ (or $QUELB_WIN_BUILD), then runs every test under wine with a
# private prefix inside the build directory.  Fails if any test fails, and
# when wine or the toolchain is missing, saying what is missing.
#
# Wine itself now and then ends a test at once without output, or leaves a
# finished test hanging: each test gets three minutes and up to three runs,
# so only a failure that repeats counts.  (The reader's test that cuts a
# text at every byte, on as many threads as pieces, took wine a minute on
# a busy machine.)  Then model files go between this build and the Linux
# one, both ways.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/windows-common.sh

windows_build
trap windows_stop_wine EXIT
windows_start_wine
echo "windows-test: running the cross-built tests under $(wine --version)"
status=0
(cd "$build" && ctest --output-on-failure -j"${QUELB_JOBS:-$(nproc)}" --timeout 180 --repeat until-pass:3) || status=$?
bash scripts/ctest-skips.sh "$build"

# Model files between this build and the Linux one ($QUELB_LINUX_BUILD,
# default build/), both ways: each reads the other's files to the same
# models (tests/cli/run_cross_model_files.cmake).
linux="${QUELB_LINUX_BUILD:-build}"
case "$linux" in /*) ;; *) linux="$repo/$linux" ;; esac
cmake -S . -B "$linux" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$linux" -j"${QUELB_JOBS:-$(nproc)}" --target quelb model_file_copy >/dev/null
emulator="env|WINEPREFIX=$WINEPREFIX|WINEDEBUG=-all|WINEDLLOVERRIDES=mscoree,mshtml=|wine"
cross() {
  echo "windows-test: model files written by the $1 build, read by the $2 build"
  cmake -DWRITER="$3" -DWRITER_EMULATOR="$4" -DREADER="$5" -DREADER_COPY="$6" -DREADER_EMULATOR="$7" \
    -DDATA="$repo/demo/data" -DWORK="$build/cross_model_files" -P tests/cli/run_cross_model_files.cmake
}
cross Windows Linux "$build/quelb.exe" "$emulator" "$linux/quelb" "$linux/tests/cli/model_file_copy" "" || status=1
cross Linux Windows "$linux/quelb" "" "$build/quelb.exe" "$build/tests/cli/model_file_copy.exe" "$emulator" || status=1
exit $status
