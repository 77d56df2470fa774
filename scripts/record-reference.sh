#!/bin/bash
# Writes the reference records tests/reference/linux.txt and windows.txt
# from the builds of this checkout (build/ and the cross build under wine),
# for a change that is meant to change result bits or messages.  Review
# the difference (git diff tests/reference) before committing it.
#   scripts/record-reference.sh [linux|windows|all]   (default all)
set -euo pipefail
cd "$(dirname "$0")/.."
which=${1:-all}
case "$which" in linux|windows|all) ;; *) echo "Usage: $0 [linux|windows|all]" >&2; exit 2 ;; esac

# Each record goes to a temporary beside it and replaces it only whole.
tmp=""
cleanup() {
  rm -f "$tmp"
  if declare -F windows_stop_wine >/dev/null; then windows_stop_wine; fi
}
trap cleanup EXIT
install_record() {
  mv "$tmp" "tests/reference/$1"
  tmp=""
  echo "record-reference: wrote tests/reference/$1"
}

if [ "$which" != windows ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
  cmake --build build -j"${QUELB_JOBS:-4}" --target record_reference
  tmp=$(mktemp tests/reference/.linux.XXXXXX)
  build/tests/reference/record_reference demo/data "$tmp"
  install_record linux.txt
fi

if [ "$which" != linux ]; then
  source scripts/windows-common.sh
  QUELB_JOBS=${QUELB_JOBS:-4} windows_build record_reference
  windows_start_wine
  tmp=$(mktemp tests/reference/.windows.XXXXXX)
  wine "$build/tests/reference/record_reference.exe" demo/data "$tmp"
  install_record windows.txt
fi
