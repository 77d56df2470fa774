# Sourced by windows-test.sh and record-reference.sh: the Windows x64 cross
# build (mingw-w64 into build-win/, or $QUELB_WIN_BUILD) and a private wine
# prefix inside it to run what it built.  Expects to be sourced from the
# top of the checkout with `set -euo pipefail`.

repo=$(pwd)
build="${QUELB_WIN_BUILD:-build-win}"
case "$build" in /*) ;; *) build="$repo/$build" ;; esac
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
# No Mono or Gecko installers: the tests are plain console programs.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

# Stops with a message naming what is missing.
windows_missing() {
  echo "windows: $1 is missing (scripts/windows-deps.sh installs it); the Windows stage cannot run" >&2
  exit 1
}

# Configures and builds the cross build with its tests (targets: all, or
# the ones given).
windows_build() {
  if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
    bash scripts/windows-deps.sh
  fi
  command -v x86_64-w64-mingw32-g++-posix >/dev/null || windows_missing "the mingw-w64 compiler x86_64-w64-mingw32-g++-posix"
  cmake -S . -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CROSSCOMPILING_EMULATOR="env;WINEPREFIX=$WINEPREFIX;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=;wine" \
    -DQUELB_TESTS=ON -DQUELB_OCTAVE=OFF -DQUELB_MATLAB=OFF -DQUELB_BENCH=OFF -DQUELB_FUZZ=OFF
  local targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build "$build" -j"${QUELB_JOBS:-$(nproc)}" "${targets[@]}"
}

# Boots the private prefix and keeps one wineserver running until
# windows_stop_wine (the caller's exit trap); stops with a message when
# wine does not work.
started_server=0
windows_stop_wine() {
  if [ "$started_server" = 1 ]; then
    wineserver -k 2>/dev/null || true
  fi
}
windows_start_wine() {
  command -v wine >/dev/null || windows_missing "wine (the wine command)"
  command -v wineserver >/dev/null || windows_missing "wine (the wineserver command)"
  mkdir -p "$WINEPREFIX"
  started_server=1
  if ! timeout 300 wineboot --init >"$build/wineboot.log" 2>&1; then
    cat "$build/wineboot.log" >&2 || true
    echo "windows: wineboot failed (log above)" >&2
    exit 1
  fi
  if ! timeout 120 wineserver -w; then
    echo "windows: wineboot did not finish within 120 s" >&2
    exit 1
  fi
  wineserver -p
  if [ "$(wine cmd.exe /c echo wine-ok 2>/dev/null | tr -d '\r')" != wine-ok ]; then
    echo "windows: wine is installed but cannot run cmd.exe in $WINEPREFIX" >&2
    exit 1
  fi
}
