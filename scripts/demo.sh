#!/bin/bash
# Builds the Octave modules (QUELB, QUELB_read, QUELB_write and the model
# modules QUELB_train, QUELB_predict, QUELB_model_write, QUELB_model_read)
# in build/octave and runs the demo (demo/QUELB_demo.m) with octave-cli.
# Afterwards the README's sessions work in Octave started in the checkout,
# with `addpath build/octave toolbox`.  Installs the Debian packages it needs on
# first use.
set -euo pipefail
cd "$(dirname "$0")/.."

# The demo needs only the native build: no Windows toolchain.
QUELB_SKIP_WINDOWS=1 bash scripts/install-deps.sh

modules=(QUELB QUELB_read QUELB_write QUELB_train QUELB_predict QUELB_model_write QUELB_model_read)
targets=()
for m in "${modules[@]}"; do targets+=(--target "${m,,}_octave"); done
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"${QUELB_JOBS:-$(nproc)}" "${targets[@]}"
for m in "${modules[@]}"; do
  if [ ! -f "build/octave/$m.mex" ]; then
    echo "demo: the Octave module $m was not built (is liboctave-dev installed?)" >&2
    exit 1
  fi
done
octave-cli --no-gui --no-init-file --no-site-file --quiet --no-history --path "$(pwd)/build/octave" demo/QUELB_demo.m
echo
echo "demo: the modules are in build/octave and the toolbox in toolbox/; in Octave"
echo "started here, 'addpath build/octave toolbox' puts them on the path."
