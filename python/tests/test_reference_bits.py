"""The trust region's results are the Linux reference record's bits
(tests/reference/linux.txt, the -s 1 cases), whatever BLAS the process has
loaded: ctest runs this file once more with OpenBLAS preloaded, at 1 and 8
of its threads."""

import os
import re
import sys

import numpy as np
import pytest

from conftest import ROOT
from quelb import QUELBClassifier

RECORD = ROOT / "tests" / "reference" / "linux.txt"

pytestmark = pytest.mark.skipif(not sys.platform.startswith("linux"), reason="the Linux record")


def recorded_runs():
    """(lambda, mu, theta) and the verbose run's results of each -s 1 case,
    as uint64 bit patterns by name."""
    runs = []
    for block in re.findall(r"^case -s 1 \| .*?^run quiet$", RECORD.read_text(), re.M | re.S):
        lines = block.splitlines()
        parameters = [float(v) for v in lines[0].split(" | ")[1].split()]
        results = {}
        k = 3 + int(lines[2].split()[1])  # after the header, "run verbose" and the text
        while not lines[k].startswith("run "):
            name, rows, cols = lines[k].split()
            count = int(rows) * int(cols)
            words = " ".join(lines[k + 1:k + 1 + (count + 3) // 4]).split()
            results[name] = np.array([int(w, 16) for w in words], dtype=np.uint64)
            k += 1 + (count + 3) // 4
        runs.append((parameters, results))
    return runs


def bits(values):
    return np.ascontiguousarray(values, dtype=np.float64).ravel().view(np.uint64)


def test_the_other_blas_is_loaded_when_preloaded():
    if "openblas" not in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("no OpenBLAS preloaded")
    with open("/proc/self/maps") as maps:
        assert "openblas" in maps.read()


@pytest.mark.parametrize("case", range(2))
def test_tron_gives_the_recorded_bits(demo, case):
    X, y, X_test, _ = demo
    runs = recorded_runs()
    assert len(runs) == 2
    (lam, mu, theta), recorded = runs[case]
    clf = QUELBClassifier(solver="tron", lam=lam, mu=mu, theta=theta, fit_intercept=False).fit(X, y)
    np.testing.assert_array_equal(bits(clf.decision_function(X_test)), recorded["pre_value"])
    np.testing.assert_array_equal(bits(clf.coef_), recorded["w"])
