#!/bin/bash
# Installs the Debian packages QUELB needs to build, run and test (as root,
# or through sudo).  Idempotent: packages already present are left alone.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  # No BLAS is linked (the optimizer has its own level-1 routines): the
  # tests compare those with the reference BLAS library, and run the module
  # and the program with OpenBLAS loaded.  (With OpenBLAS installed, it is
  # the system's BLAS: its alternative outranks the reference one.)
  libblas3 libopenblas0-pthread
  googletest libgtest-dev
  octave liboctave-dev
  clang libclang-rt-14-dev
  valgrind
  # quelb-mpi and its tests: Debian's OpenMPI.
  libopenmpi-dev openmpi-bin
  gnuplot-nox fonts-freefont-otf
  # The Python package: built with pybind11 against Debian's interpreter,
  # installed into a virtual environment over the system's packages.
  python3-dev python3-venv python3-pip python3-setuptools python3-wheel
  python3-pybind11 pybind11-dev python3-numpy python3-scipy python3-sklearn
  python3-pytest python3-pandas
  # quelb.plot_margins and its test.
  python3-matplotlib
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The Windows cross build brings its own toolchain and libraries.
if [ -f "$(dirname "$0")/windows-deps.sh" ] && [ "${QUELB_SKIP_WINDOWS:-0}" != 1 ]; then
  bash "$(dirname "$0")/windows-deps.sh"
fi
