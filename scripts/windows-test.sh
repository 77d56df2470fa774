#!/bin/bash
# Windows x64 build from the same sources: cross-compiles the core, the
# gateway and the stand-in host with their tests with mingw-w64 into
# build-win/ (or $QUELB_WIN_BUILD), then runs every test under wine with a
# private prefix inside the build directory.  Fails if any test fails; skips
# the run, saying so, only when wine itself does not work on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

if [ "$(id -u)" -eq 0 ]; then
  default_prefix=/opt/quelb-win64
else
  default_prefix="${XDG_CACHE_HOME:-$HOME/.cache}/quelb-win64"
fi
deps="${QUELB_WIN_DEPS:-$default_prefix}"
if [ ! -f "$deps/lib/libblas.a" ] || ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  bash scripts/windows-deps.sh
fi

build="${QUELB_WIN_BUILD:-build-win}"
case "$build" in /*) ;; *) build="$repo/$build" ;; esac
jobs=$(nproc)
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
# No Mono or Gecko installers: the tests are plain console programs.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

cmake -S . -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DQUELB_BLAS_LIBRARIES="$deps/lib/libblas.a;$deps/lib/libgfortran.a;$deps/lib/libquadmath.a" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="env;WINEPREFIX=$WINEPREFIX;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=;wine" \
  -DQUELB_TESTS=ON -DQUELB_OCTAVE=OFF -DQUELB_MATLAB=OFF -DQUELB_BENCH=OFF -DQUELB_FUZZ=OFF
cmake --build "$build" -j"$jobs"

skip() {
  echo "windows-test: WINE IS NOT USABLE HERE ($1): the Windows tests were built but NOT run"
  exit 0
}
command -v wine >/dev/null || skip "no wine command"
command -v wineserver >/dev/null || skip "no wineserver command"

# One wineserver for the whole run, stopped again on exit.
started_server=0
stop_server() {
  if [ "$started_server" = 1 ]; then
    wineserver -k 2>/dev/null || true
  fi
}
trap stop_server EXIT

mkdir -p "$WINEPREFIX"
started_server=1
if ! timeout 300 wineboot --init >"$build/wineboot.log" 2>&1; then
  cat "$build/wineboot.log" >&2 || true
  skip "wineboot failed"
fi
timeout 120 wineserver -w || skip "wineboot did not finish"
wineserver -p
if [ "$(wine cmd.exe /c echo wine-ok 2>/dev/null | tr -d '\r')" != wine-ok ]; then
  skip "wine cmd.exe does not run"
fi

echo "windows-test: running the cross-built tests under $(wine --version)"
(cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 600)
