"""Bit-for-bit agreement with the program quelb: for labels -1/+1 and
random_state=None, decision_function gives the decision values the
program writes for the same files, for every solver and kernel."""

import subprocess

import numpy as np
import pytest

from conftest import DEMO_PARAMETERS, TEST, TRAIN
from quelb import QUELBClassifier

# The program's options and the estimator's parameters for the same run.
CASES = [
    ([], {}),
    (["-s", "1"], dict(solver="tron")),
    (["-s", "2"], dict(solver="svrg")),
    (["-s", "2", "-t", "3", "-e", "0.01"], dict(solver="svrg", svrg_passes=3, tol=0.01)),
    (["-k", "1"], dict(kernel="poly")),
    (["-k", "1", "-d", "2", "-g", "0.05", "-c", "1"], dict(kernel="poly", degree=2, gamma=0.05, coef0=1.0)),
    (["-k", "2"], dict(kernel="rbf")),
    (["-k", "2", "-g", "0.5"], dict(kernel="rbf", gamma=0.5)),
    (["-k", "3"], dict(kernel="sigmoid")),
    (["-k", "3", "-g", "0.01", "-c", "-0.5"], dict(kernel="sigmoid", gamma=0.01, coef0=-0.5)),
]
OTHER_PARAMETERS = dict(lam=1.0, mu=0.1, theta=0.2)


def run_program(program, options, parameters, folder):
    output = folder / "predictions.txt"
    p = ",".join(repr(parameters[k]) for k in ("lam", "mu", "theta"))
    subprocess.run(
        [program, "-q", *options, "-p", p, str(TRAIN), str(TEST), str(output)],
        check=True, stdout=subprocess.DEVNULL,
    )
    table = np.array([line.split() for line in output.read_text().splitlines()], dtype=float)
    return table[:, 0], table[:, 1]


def bits(values):
    return np.asarray(values, dtype=np.float64).view(np.uint64)


@pytest.mark.parametrize("parameters", [DEMO_PARAMETERS, OTHER_PARAMETERS], ids=["demo", "other"])
@pytest.mark.parametrize("options, params", CASES, ids=[" ".join(o) or "defaults" for o, _ in CASES])
def test_decision_values_equal_the_program(program, demo, tmp_path, options, params, parameters):
    X, y, X_test, _ = demo
    labels, values = run_program(program, options, parameters, tmp_path)
    clf = QUELBClassifier(**parameters, **params, fit_intercept=False).fit(X, y)
    np.testing.assert_array_equal(bits(clf.decision_function(X_test)), bits(values))
    np.testing.assert_array_equal(clf.predict(X_test), labels)


def test_dense_input_gives_the_same_bits(demo):
    X, y, X_test, _ = demo
    for params in ({}, dict(kernel="rbf")):
        sparse = QUELBClassifier(**params).fit(X, y).decision_function(X_test)
        dense = QUELBClassifier(**params).fit(X.toarray(), y).decision_function(X_test.toarray())
        np.testing.assert_array_equal(bits(dense), bits(sparse))
