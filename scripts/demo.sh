#!/bin/bash
# Builds the Octave module in build/ and runs the demo (demo/QUELB_demo.m)
# with octave-cli.  Installs the Debian packages it needs on first use.
set -euo pipefail
cd "$(dirname "$0")/.."

# The demo needs only the native build: no Windows toolchain.
QUELB_SKIP_WINDOWS=1 bash scripts/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)" --target quelb_octave
if [ ! -f build/octave/QUELB.mex ]; then
  echo "demo: the Octave module was not built (is liboctave-dev installed?)" >&2
  exit 1
fi
octave-cli --no-gui --no-init-file --no-site-file --quiet --path "$(pwd)/build/octave" demo/QUELB_demo.m
