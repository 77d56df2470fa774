#!/bin/bash
# Installs what the Windows x64 cross build needs: Debian's mingw-w64
# toolchain (posix threads), wine to run the cross-built tests and
# GoogleTest's sources.  (No BLAS: the optimizer has its own level-1
# routines.)  Idempotent; run as root (or with sudo available).
set -euo pipefail

if [ "$(id -u)" -eq 0 ]; then
  SUDO=""
else
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive

packages=(
  cmake make
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix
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
