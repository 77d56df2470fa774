"""Shared fixtures of the quelb tests: the demo data and the program quelb.

The tests exercise the installed package; the program's path comes from the
environment variable QUELB_PROGRAM (ctest sets it to the build's quelb).
"""

import os
import pathlib
import subprocess
import sys

import pytest
from sklearn.datasets import load_svmlight_file

import quelb

ROOT = pathlib.Path(__file__).resolve().parents[2]  # the checkout
DEMO = ROOT / "demo" / "data"
TRAIN = DEMO / "breast_cancer.train"
TEST = DEMO / "breast_cancer.test"

# The parameters of the demo: lambda, mu, theta.
DEMO_PARAMETERS = dict(lam=10.0, mu=0.5, theta=0.5)


def pytest_report_header(config):
    return "quelb imported from %s" % os.path.dirname(quelb.__file__)


@pytest.fixture(scope="session")
def demo():
    """Training and test sets of the demo data, as CSR matrices with one
    sample per row and every stored entry of the files."""
    X, y = load_svmlight_file(str(TRAIN))
    X_test, y_test = load_svmlight_file(str(TEST), n_features=X.shape[1])
    return X, y, X_test, y_test


@pytest.fixture(scope="session")
def program():
    path = os.environ.get("QUELB_PROGRAM")
    if not path:
        pytest.skip("QUELB_PROGRAM is not set (ctest sets it to the build's quelb)")
    return path


def python_child(code, **popen):
    """A child interpreter running code with the same quelb as the tests,
    for what could end the interpreter (a crash, a signal)."""
    return subprocess.Popen(
        [sys.executable, "-c", code],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **popen,
    )
