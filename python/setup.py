# The compiled part of the package: the repository's training core and
# optimizer, built from their sources beside this folder, and the bindings.
# Results are compared bit for bit with the other builds of the core: no
# contraction into fused multiply-adds and no value-changing optimisation.
import os

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension
from setuptools import setup

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)


def repo(*parts):
    # Relative to this file, as setuptools wants its sources.
    return os.path.relpath(os.path.join(root, *parts), here)


core_sources = [
    repo("core", "QUELB_kernel.cpp"),
    repo("core", "kernel_matrix.cpp"),
    repo("core", "kernel_predict.cpp"),
    repo("core", "kept_model.cpp"),
    repo("core", "thread_count.cpp"),
    repo("optimizer", "tron.cpp"),
]
binding_sources = [
    os.path.join("src", name)
    for name in ("module.cpp", "core_rows.cpp", "c_random.cpp", "python_output.cpp")
]

extension = Pybind11Extension(
    "quelb._core",
    sources=binding_sources + core_sources,
    include_dirs=["src", repo("core"), repo("optimizer")],
    libraries=["blas"],
    cxx_std=17,
    extra_compile_args=["-O2", "-ffp-contract=off", "-fno-fast-math", "-pthread"],
    extra_link_args=["-pthread"],
)

# Compile the sources in parallel (QUELB_BUILD_JOBS, else 4 at a time).
ParallelCompile("QUELB_BUILD_JOBS", default=4).install()
setup(ext_modules=[extension])
