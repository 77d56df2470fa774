"""gamma="scale" and gamma="auto": the values scikit-learn's SVC defines,
and a fit with them is a fit with that number."""

import warnings

import numpy as np
import re

import pytest
import scipy.sparse as sp
from sklearn.exceptions import SkipTestWarning
from sklearn.utils.estimator_checks import check_estimator

from quelb import QUELBClassifier


def bits(values):
    return np.asarray(values, dtype=np.float64).view(np.uint64)


# Samples with zeros, negative values and a feature far from the others in
# scale, so that the variance over all entries differs from a mean of the
# features' variances and from the variance of the stored entries alone.
SAMPLES = np.array(
    [[0.0, 2.0, 0.0, 300.0], [1.5, 0.0, -4.0, 0.0], [0.0, 0.0, 0.0, 150.0],
     [-2.0, 1.0, 0.5, 0.0], [0.0, 3.0, 0.0, 0.0], [1.0, 0.0, 2.0, 75.0]]
)
LABELS = np.array([1, -1, 1, -1, -1, 1])


def variance_of_all_entries(X):
    dense = X.toarray() if sp.issparse(X) else X
    return np.mean((dense - np.mean(dense)) ** 2)


@pytest.mark.parametrize("form", [np.asarray, np.asfortranarray, sp.csr_matrix, sp.csc_matrix])
def test_scale_is_one_over_features_times_the_variance_of_all_entries(form):
    X = form(SAMPLES)
    clf = QUELBClassifier(kernel="rbf", gamma="scale").fit(X, LABELS)
    expected = 1.0 / (SAMPLES.shape[1] * variance_of_all_entries(X))
    assert clf.gamma_ == pytest.approx(expected, rel=1e-12)
    # scikit-learn's own expression, to the bit.
    if sp.issparse(X):
        X = X.tocsr()
        exact = 1.0 / (X.shape[1] * (X.multiply(X).mean() - X.mean() ** 2))
    else:
        exact = 1.0 / (X.shape[1] * X.var())
    assert bits(clf.gamma_) == bits(exact)


@pytest.mark.parametrize("form", [np.asarray, sp.csr_matrix])
@pytest.mark.parametrize("constant", [0.0, 1.0, 4.0])
def test_scale_of_samples_without_variance_is_one(form, constant):
    # Constants whose E[X^2] - E[X]^2 rounds to zero as well (for others it
    # can come out a rounding error away from zero, in scikit-learn too).
    X = form(np.full((4, 3), constant))
    clf = QUELBClassifier(kernel="poly", gamma="scale").fit(X, [1, -1, 1, -1])
    assert clf.gamma_ == 1.0


@pytest.mark.parametrize("kernel", ["poly", "rbf", "sigmoid"])
def test_scale_fits_as_its_number_given(demo, kernel):
    X, y, X_test, _ = demo
    scale = QUELBClassifier(kernel=kernel, gamma="scale").fit(X, y)
    given = QUELBClassifier(kernel=kernel, gamma=scale.gamma_).fit(X, y)
    auto = QUELBClassifier(kernel=kernel, gamma="auto").fit(X, y)
    assert scale.gamma_ != auto.gamma_
    np.testing.assert_array_equal(bits(scale.dual_coef_), bits(given.dual_coef_))
    np.testing.assert_array_equal(bits(scale.decision_function(X_test)), bits(given.decision_function(X_test)))


def test_scale_is_computed_from_each_fits_samples():
    clf = QUELBClassifier(kernel="rbf", gamma="scale")
    first = clf.fit(SAMPLES, LABELS).gamma_
    second = clf.fit(10 * SAMPLES, LABELS).gamma_
    assert second == pytest.approx(first / 100, rel=1e-12)
    assert clf.get_params()["gamma"] == "scale"


def test_check_estimator_with_scale():
    estimator = QUELBClassifier(kernel="rbf", gamma="scale")
    with warnings.catch_warnings():
        warnings.simplefilter("error", category=SkipTestWarning)
        # Only the checks the estimator declares, with their reasons.
        for reason in estimator._get_tags()["_xfail_checks"].values():
            warnings.filterwarnings("ignore", message=".*" + re.escape(reason), category=SkipTestWarning)
        check_estimator(estimator)
