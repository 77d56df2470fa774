"""sample_weight and class_weight: held to what weights mean (ones are no
weights, zero is leaving the sample out, an integer is that many copies),
and their refusals."""

import numpy as np
import pytest

from quelb import QUELBClassifier

SOLVERS = [
    dict(solver="cd"),
    dict(solver="tron"),
    dict(solver="svrg"),
    dict(solver="cd", kernel="rbf"),
]


def bits(values):
    return np.asarray(values, dtype=np.float64).view(np.uint64)


def model_of(clf):
    return clf.coef_ if clf.kernel == "linear" else clf.dual_coef_


@pytest.fixture(scope="module")
def data(demo):
    X, y, X_test, _ = demo
    return X[:120].toarray(), y[:120], X_test.toarray()


def fit(X, y, sample_weight=None, **params):
    clf = QUELBClassifier(lam=10.0, mu=0.5, theta=0.5, random_state=3, **params)
    return clf.fit(X, y, sample_weight=sample_weight)


@pytest.mark.parametrize("params", SOLVERS, ids=lambda p: "-".join(p.values()))
def test_weights_of_one_are_no_weights_bit_for_bit(data, params):
    X, y, X_test = data
    plain = fit(X, y, **params)
    ones = fit(X, y, sample_weight=np.ones(len(y)), **params)
    np.testing.assert_array_equal(bits(model_of(ones)), bits(model_of(plain)))
    np.testing.assert_array_equal(bits(ones.decision_function(X_test)), bits(plain.decision_function(X_test)))


# Samples of weight 0 inserted among the others: the dual solver never
# visits them, so it takes the steps of the smaller set.  (SVRG's inner
# steps still pass over them, and its step size counts them: it only comes
# to the same optimum, not along the same path.)
@pytest.mark.parametrize("params", [p for p in SOLVERS if p["solver"] != "svrg"], ids=lambda p: "-".join(p.values()))
def test_zero_weight_is_leaving_the_sample_out(data, params):
    X, y, X_test = data
    kept = fit(X, y, **params)
    rng = np.random.RandomState(0)
    noise = rng.uniform(-1, 1, size=(40, X.shape[1]))
    at = np.sort(rng.choice(len(y) + 1, size=40))
    X2 = np.insert(X, at, noise, axis=0)
    y2 = np.insert(y, at, np.where(np.arange(40) % 2, 1.0, -1.0))
    weights = np.insert(np.ones(len(y)), at, 0.0)
    weighted = fit(X2, y2, sample_weight=weights, **params)
    np.testing.assert_allclose(weighted.decision_function(X_test), kept.decision_function(X_test), rtol=1e-6, atol=1e-9)


@pytest.mark.parametrize(
    "params, tol, rtol",
    [(dict(solver="tron"), 1e-6, 1e-6), (dict(solver="cd"), 1e-6, 1e-3), (dict(solver="cd", kernel="rbf"), 1e-6, 1e-3)],
    ids=["tron", "cd", "cd-rbf"],
)
def test_integer_weight_is_that_many_copies(data, params, tol, rtol):
    X, y, X_test = data
    counts = np.arange(len(y)) % 4  # 0 to 3 copies
    weighted = fit(X, y, sample_weight=counts, tol=tol, **params)
    copies = fit(np.repeat(X, counts, axis=0), np.repeat(y, counts), tol=tol, **params)
    expected = copies.decision_function(X_test)
    np.testing.assert_allclose(weighted.decision_function(X_test), expected, rtol=rtol, atol=rtol * np.abs(expected).max())
    # And scaling every weight alike changes nothing.
    scaled = fit(X, y, sample_weight=2.5 * counts, tol=tol, **params)
    np.testing.assert_allclose(scaled.decision_function(X_test), weighted.decision_function(X_test), rtol=1e-9)


def test_class_weight_is_the_same_weight_on_every_sample_of_its_class(data):
    X, y, X_test = data
    labels = np.where(y > 0, "malignant", "benign")
    by_class = fit(X, labels, solver="tron", class_weight={"malignant": 3.0})
    by_sample = fit(X, labels, solver="tron", sample_weight=np.where(labels == "malignant", 3.0, 1.0))
    np.testing.assert_array_equal(bits(by_class.coef_), bits(by_sample.coef_))
    # Both together multiply.
    own = np.linspace(0.5, 2.0, len(y))
    both = fit(X, labels, solver="tron", class_weight={"malignant": 3.0}, sample_weight=own)
    product = fit(X, labels, solver="tron", sample_weight=own * np.where(labels == "malignant", 3.0, 1.0))
    np.testing.assert_allclose(both.coef_, product.coef_, rtol=1e-12)


def test_balanced_is_samples_over_classes_times_counts():
    rng = np.random.RandomState(1)
    X = rng.normal(size=(70, 4))
    y = np.array([0] * 40 + [1] * 20 + [2] * 10)
    X[:, 0] += y
    balanced = fit(X, y, solver="tron", class_weight="balanced")
    counts = np.bincount(y)
    by_sample = fit(X, y, solver="tron", sample_weight=(len(y) / (3 * counts))[y])
    assert balanced.coef_.shape == (3, 4)
    np.testing.assert_allclose(balanced.coef_, by_sample.coef_, rtol=1e-12)
    plain = fit(X, y, solver="tron")
    assert not np.allclose(balanced.coef_, plain.coef_)


@pytest.mark.parametrize(
    "sample_weight, class_weight, message",
    [
        (np.r_[np.ones(119), -1.0], None, "at least 0"),
        (np.r_[np.ones(119), np.nan], None, "NaN"),
        (np.r_[np.ones(119), np.inf], None, "infinity"),
        (np.ones(119), None, r"shape \(120,\)"),
        (np.ones((120, 2)), None, r"shape \(120,\)"),
        (np.zeros(120), None, "all 0"),
        (None, "even", "dict or 'balanced'"),
        (None, {1.0: -2.0}, "finite weight of at least 0"),
        (None, {7.0: 2.0}, "not"),
    ],
    ids=["negative", "nan", "inf", "short", "two columns", "all zero", "unknown string", "negative class",
         "unknown label"],
)
def test_refused_weights(data, sample_weight, class_weight, message):
    X, y, _ = data
    with pytest.raises(ValueError, match=message):
        fit(X, y, sample_weight=sample_weight, class_weight=class_weight)


def test_the_core_refuses_weights_it_cannot_use(data):
    from quelb import _core

    X, y, _ = data
    labels = np.where(y > 0, 1.0, -1.0)
    common = dict(lam=10.0, mu=0.5, theta=0.5, solver_type=1, kernel_type=0, degree=3, gamma=0.0, coef0=0.0,
                  eps=0.1, times=1, seed=1, verbose=False)
    for weights, message in [(np.ones(3), "one instance weight per training instance"),
                             (np.r_[np.ones(119), -0.5], "at least 0")]:
        with pytest.raises(ValueError, match=message):
            _core.fit(X, labels, weights=weights, **common)
