"""fit_intercept: the intercept is the weight of a constant feature of value
intercept_scaling appended to every sample, bit for bit, as the program's
quelb train -B trains it; kernels have none."""

import subprocess

import numpy as np
import pytest
import scipy.sparse as sp
from sklearn.datasets import load_iris

from conftest import DEMO_PARAMETERS, TEST, TRAIN
from quelb import QUELBClassifier


def bits(values):
    return np.ascontiguousarray(values, dtype=np.float64).view(np.uint64)


def with_column(X, value):
    return sp.hstack([sp.csr_matrix(X), np.full((X.shape[0], 1), value)]).tocsr()


@pytest.mark.parametrize("scaling", [1.0, 3.0])
@pytest.mark.parametrize("classes", [2, 3])
@pytest.mark.parametrize("solver", ["cd", "tron", "svrg"])
def test_the_intercept_is_an_appended_column(solver, classes, scaling):
    X, y = load_iris(return_X_y=True)
    y = y % classes
    clf = QUELBClassifier(solver=solver, intercept_scaling=scaling, random_state=3).fit(X, y)
    column = QUELBClassifier(solver=solver, fit_intercept=False, random_state=3)
    column.fit(with_column(X, scaling), y)
    np.testing.assert_array_equal(bits(clf.coef_), bits(column.coef_[:, :-1]))
    np.testing.assert_array_equal(bits(clf.intercept_), bits(column.coef_[:, -1] * scaling))
    np.testing.assert_array_equal(
        bits(clf.decision_function(X)), bits(column.decision_function(with_column(X, scaling)))
    )
    np.testing.assert_array_equal(clf.predict(X), column.predict(with_column(X, scaling)))


@pytest.mark.parametrize(
    "params, classes, shape, zero",
    [
        (dict(), 2, (1,), False),
        (dict(), 3, (3,), False),
        (dict(fit_intercept=False), 3, (3,), True),
        (dict(kernel="rbf"), 2, (1,), True),
        (dict(kernel="poly"), 3, (3,), True),
    ],
)
def test_intercept_shape_and_where_it_is_zero(params, classes, shape, zero):
    X, y = load_iris(return_X_y=True)
    y = y % classes
    clf = QUELBClassifier(**params).fit(X, y)
    assert clf.intercept_.shape == shape
    assert np.all(clf.intercept_ == 0) == zero


@pytest.mark.parametrize("kernel", ["rbf", "poly", "sigmoid"])
def test_a_kernel_ignores_fit_intercept(kernel):
    X, y = load_iris(return_X_y=True)
    values = [
        QUELBClassifier(kernel=kernel, fit_intercept=fit).fit(X, y).decision_function(X)
        for fit in (True, False)
    ]
    np.testing.assert_array_equal(bits(values[0]), bits(values[1]))


@pytest.mark.parametrize("solver, option", [("cd", "0"), ("tron", "1"), ("svrg", "2")])
def test_the_program_trains_the_same_intercept(program, demo, tmp_path, solver, option):
    X, y, X_test, _ = demo
    model, output = tmp_path / "model.txt", tmp_path / "predictions.txt"
    p = ",".join(repr(DEMO_PARAMETERS[k]) for k in ("lam", "mu", "theta"))
    subprocess.run([program, "train", "-q", "-s", option, "-B", "2", "-p", p, str(TRAIN), str(model)], check=True)
    subprocess.run([program, "predict", "-q", str(TEST), str(model), str(output)], check=True)
    values = np.array([float(line.split()[1]) for line in output.read_text().splitlines()])
    clf = QUELBClassifier(**DEMO_PARAMETERS, solver=solver, intercept_scaling=2.0).fit(X, y)
    np.testing.assert_array_equal(bits(clf.decision_function(X_test)), bits(values))

