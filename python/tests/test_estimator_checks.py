"""scikit-learn's own conformance suite on the estimator, linear and with
kernels, and with each solver."""

import re
import warnings

import pytest
from sklearn.exceptions import SkipTestWarning
from sklearn.utils.estimator_checks import (
    check_estimator,
    check_n_features_in_after_fitting,
    parametrize_with_checks,
)

from quelb import QUELBClassifier

# The sigmoid kernel is left out: on the suite's small unscaled problems
# tanh saturates, every kernel value is near 1, and the suite's accuracy
# bounds are out of reach for that kernel, not for the estimator; where the
# trained model is all zero, the module's rule (a decision value of zero is
# the positive class) also differs from the suite's (zero is the negative).
ESTIMATORS = [
    QUELBClassifier(),
    QUELBClassifier(solver="tron"),
    QUELBClassifier(solver="svrg"),
    QUELBClassifier(kernel="rbf"),
    QUELBClassifier(kernel="poly"),
    QUELBClassifier(fit_intercept=False),
    QUELBClassifier(solver="tron", fit_intercept=False),
    QUELBClassifier(solver="svrg", fit_intercept=False),
    QUELBClassifier(class_weight="balanced"),
    QUELBClassifier(solver="tron", class_weight="balanced"),
    QUELBClassifier(solver="tron", class_weight="balanced", fit_intercept=False),
]

# The two checks a model of this kind cannot pass, declared with their
# reasons (QUELBClassifier._more_tags): the sample-weight check that
# reorders the samples, for the solvers whose random visiting order
# follows the positions, or removes them, for the trust region whose
# tolerance counts them (with the intercept's column), and the class-weight
# check, for a model without an intercept.  Nothing else may be declared
# (probability=True adds its own, see test_probability.py).
MODEL_LIMITS = {
    "check_sample_weights_invariance": "reordered samples train another model|removing a sample moves",
    "check_class_weight_classifiers": "without an intercept",
}


@parametrize_with_checks(ESTIMATORS)
def test_sklearn_check(estimator, check):
    check(estimator)


# The suite's own entry point, as users run it: it skips a check declared
# not applicable with a warning, which fails here unless it is one of the
# model's limits.
@pytest.mark.parametrize(
    "estimator",
    [
        QUELBClassifier(),
        QUELBClassifier(fit_intercept=False),
        QUELBClassifier(kernel="rbf"),
        QUELBClassifier(solver="tron", class_weight="balanced"),
    ],
    ids=["linear", "linear without intercept", "rbf", "tron-balanced"],
)
def test_check_estimator(estimator):
    with warnings.catch_warnings():
        warnings.simplefilter("error", category=SkipTestWarning)
        for reason in MODEL_LIMITS.values():
            warnings.filterwarnings("ignore", message=".*(?:" + reason + ")", category=SkipTestWarning)
        check_estimator(estimator)


def test_no_check_is_declared_not_applicable():
    for estimator in ESTIMATORS:
        declared = estimator._get_tags()["_xfail_checks"]
        assert set(declared) <= set(MODEL_LIMITS), estimator
        for check, reason in declared.items():
            assert re.search(MODEL_LIMITS[check], reason), reason
    # The trust region is deterministic: every sample-weight check applies.
    without_intercept = QUELBClassifier(solver="tron", fit_intercept=False)
    assert "check_sample_weights_invariance" not in without_intercept._get_tags()["_xfail_checks"]


# Not yet in the suite of this scikit-learn version, but part of the API.
def test_n_features_in_after_fitting():
    for estimator in ESTIMATORS:
        check_n_features_in_after_fitting(type(estimator).__name__, estimator)
