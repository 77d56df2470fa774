#!/bin/bash
# Installs what the Windows x64 cross build needs: Debian's mingw-w64
# toolchain (posix threads) with its Fortran compiler, wine to run the
# cross-built tests, GoogleTest's sources, and a static reference BLAS built
# for Windows from Debian's own lapack source package (Debian ships no BLAS
# for mingw).  Idempotent; run as root (or with sudo available).
#
# The BLAS ends up in $QUELB_WIN_DEPS (default /opt/quelb-win64 for root,
# ~/.cache/quelb-win64 otherwise): lib/libblas.a plus the static Fortran
# runtime it needs.  scripts/windows-test.sh looks there.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" -eq 0 ]; then
  SUDO=""
  default_prefix=/opt/quelb-win64
else
  SUDO="sudo"
  default_prefix="${XDG_CACHE_HOME:-$HOME/.cache}/quelb-win64"
fi
prefix="${QUELB_WIN_DEPS:-$default_prefix}"
export DEBIAN_FRONTEND=noninteractive

packages=(
  cmake make dpkg-dev xz-utils
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix
  gfortran-mingw-w64-x86-64-posix
  googletest
  wine wine64
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# --- reference BLAS for x86_64-w64-mingw32 -------------------------------
stamp="$prefix/lib/libblas.stamp"
lapack_version=$(dpkg-query -W -f='${Version}' libblas3 2>/dev/null || true)
if [ -f "$prefix/lib/libblas.a" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "lapack ${lapack_version:-any}" ]; then
  echo "windows-deps: reference BLAS for mingw already in $prefix"
  exit 0
fi

# apt-get source needs deb-src entries: mirror the configured Debian 'deb'
# entries (deb822 and one-line formats) into a file of our own.
add_deb_src() {
  local out_sources=/etc/apt/sources.list.d/quelb-deb-src.sources
  local out_list=/etc/apt/sources.list.d/quelb-deb-src.list
  local tmp
  tmp=$(mktemp)
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != "$out_sources" ] || continue
    # Paragraphs whose Types has 'deb' but not 'deb-src' are copied with
    # Types: deb-src; Enabled: no paragraphs are skipped.
    awk 'BEGIN { RS=""; ORS="\n\n" }
         {
           n = split($0, lines, "\n"); types = ""; keep = 1; body = ""
           for (i = 1; i <= n; i++) {
             line = lines[i]
             if (line ~ /^#/) continue
             if (line ~ /^Types:/) { types = line; continue }
             if (line ~ /^Enabled:[ \t]*no/) keep = 0
             body = body line "\n"
           }
           if (keep && types ~ /[ \t]deb([ \t]|$)/ && types !~ /deb-src/)
             printf "Types: deb-src\n%s\n", body
         }' "$f" >>"$tmp"
  done
  if [ -s "$tmp" ]; then
    $SUDO install -m 0644 "$tmp" "$out_sources"
  fi
  : >"$tmp"
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && [ "$f" != "$out_list" ] || continue
    sed -n 's/^[ \t]*deb\([ \t]\)/deb-src\1/p' "$f" >>"$tmp"
  done
  if [ -s "$tmp" ]; then
    $SUDO install -m 0644 "$tmp" "$out_list"
  fi
  rm -f "$tmp"
  $SUDO apt-get update
}

if ! apt-cache showsrc lapack 2>/dev/null | grep -q '^Package: lapack'; then
  add_deb_src
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# apt fetches as its own user where it can write.
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
  chown _apt "$work"
fi
echo "windows-deps: building the reference BLAS for mingw in $work"
# The same source version as the Linux build's libblas3, when available.
src_spec=lapack
if [ -n "$lapack_version" ] && apt-cache showsrc lapack | grep -q "^Version: $lapack_version\$"; then
  src_spec="lapack=$lapack_version"
fi
(cd "$work" && apt-get source -q "$src_spec" >/dev/null)
srcdir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'lapack-*' | head -n1)
[ -n "$srcdir" ] || { echo "windows-deps: apt-get source lapack gave no source tree" >&2; exit 1; }

# Only the BLAS library is built (no LAPACK, CBLAS or tests).
cmake -S "$srcdir" -B "$work/build" \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF \
  -DCBLAS=OFF -DLAPACKE=OFF -DBUILD_DEPRECATED=OFF >"$work/configure.log" \
  || { cat "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" --target blas -j"$(nproc)" >"$work/build.log" \
  || { tail -n 50 "$work/build.log" >&2; exit 1; }
lib=$(find "$work/build" -name libblas.a | head -n1)
[ -n "$lib" ] || { echo "windows-deps: libblas.a was not built" >&2; exit 1; }

fortran=x86_64-w64-mingw32-gfortran-posix
mkdir -p "$prefix/lib"
install -m 0644 "$lib" "$prefix/lib/libblas.a"
# The Fortran runtime the library's error handler (xerbla) refers to.
for rt in libgfortran.a libquadmath.a; do
  path=$($fortran -print-file-name=$rt)
  [ -f "$path" ] || { echo "windows-deps: $fortran has no $rt" >&2; exit 1; }
  install -m 0644 "$path" "$prefix/lib/$rt"
done
echo "lapack ${lapack_version:-any}" >"$stamp"
echo "windows-deps: reference BLAS installed in $prefix/lib"
