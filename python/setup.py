# The compiled part of the package: the repository's training core and
# optimizer, built from their sources beside this folder, and the bindings.
# Results are compared bit for bit with the other builds of the core: no
# contraction into fused multiply-adds and no value-changing optimisation.
import glob
import os

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension
from setuptools import setup

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)


def repo(*parts):
    # Relative to this file, as setuptools wants its sources.
    return os.path.relpath(os.path.join(root, *parts), here)


# Every source of the core and the optimizer, so that the package builds
# the very code the other builds use, however it is split into files.
core_sources = sorted(
    os.path.relpath(path, here)
    for folder in ("core", "optimizer")
    for path in glob.glob(os.path.join(root, folder, "**", "*.cpp"), recursive=True)
)
binding_sources = [
    os.path.join("src", name)
    for name in ("module.cpp", "core_rows.cpp", "c_random.cpp", "python_output.cpp", "signal_check.cpp")
]

extension = Pybind11Extension(
    "quelb._core",
    sources=binding_sources + core_sources,
    include_dirs=["src", repo("core"), repo("optimizer")],
    cxx_std=17,
    extra_compile_args=["-O2", "-Wall", "-Wextra", "-ffp-contract=off", "-fno-fast-math", "-pthread"],
    extra_link_args=["-pthread"],
)

# Compile the sources in parallel (QUELB_BUILD_JOBS, else 4 at a time).
ParallelCompile("QUELB_BUILD_JOBS", default=4).install()
setup(ext_modules=[extension])
