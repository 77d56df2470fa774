"""The estimator's parameters, classes, fitted attributes, pickling and
refusals."""

import io
import pickle

import numpy as np
import pytest
import scipy.sparse as sp
from sklearn.datasets import load_iris
from sklearn.exceptions import NotFittedError
from sklearn.metrics.pairwise import polynomial_kernel, rbf_kernel, sigmoid_kernel

from quelb import QUELBClassifier


def bits(values):
    return np.asarray(values, dtype=np.float64).view(np.uint64)


def test_defaults_are_the_modules_option_defaults():
    # -s 0, -k 0, -d 3, -g 1/num_features, -c 0, -e 0.1, -t 1; lambda, mu
    # and theta as in the demo.
    assert QUELBClassifier().get_params() == dict(
        lam=10.0, mu=0.5, theta=0.5, solver="cd", kernel="linear", degree=3,
        gamma="auto", coef0=0.0, tol=0.1, svrg_passes=1, cache_size=None, random_state=None,
        verbose=False, fit_intercept=True, intercept_scaling=1.0, probability=False, class_weight=None,
    )


def test_defaults_are_the_cores_option_defaults():
    # The core's own defaults of the option words, field by field.
    from quelb import _core

    core = _core.default_options()
    options = QUELBClassifier()._core_options()
    for field in ("solver_type", "kernel_type", "degree", "gamma", "coef0", "eps", "times"):
        assert options[field] == core[field], field


def test_core_reads_a_kernel_with_a_primal_solver_as_the_module_does(demo):
    # -s 1 -k 2 trains the linear kernel (the estimator refuses it on top).
    from quelb import _core

    X, y, _, _ = demo
    X = X.toarray()
    labels = np.where(np.asarray(y) > 0, 1.0, -1.0)
    common = dict(lam=10.0, mu=0.5, theta=0.5, degree=3, gamma=0.0, coef0=0.0, eps=0.1, times=1,
                  seed=1, verbose=False)
    kernel = _core.fit(X, labels, solver_type=1, kernel_type=2, **common)
    linear = _core.fit(X, labels, solver_type=1, kernel_type=0, **common)
    assert kernel["kernel_type"] == 0
    np.testing.assert_array_equal(bits(kernel["coef"]), bits(linear["coef"]))
    with pytest.raises(ValueError, match="unknown kernel type"):
        _core.fit(X, labels, solver_type=0, kernel_type=4, **common)


def test_gamma_auto_is_one_over_the_features(demo):
    X, y, X_test, _ = demo
    auto = QUELBClassifier(kernel="rbf").fit(X, y)
    given = QUELBClassifier(kernel="rbf", gamma=1.0 / X.shape[1]).fit(X, y)
    assert auto.gamma_ == 1.0 / X.shape[1]
    np.testing.assert_array_equal(bits(auto.decision_function(X_test)), bits(given.decision_function(X_test)))


def test_two_labels_of_any_values_train_quelbs_problem(demo):
    # The larger label is the positive class: the same bits as -1/+1.
    # (Labels that are not whole numbers are a regression target to
    # scikit-learn, and refused below.)
    X, y, X_test, _ = demo
    reference = QUELBClassifier(kernel="rbf").fit(X, y).decision_function(X_test)
    for negative, positive in [(0, 1), (3, 7), (-2.0, 5.0), ("benign", "malignant"), (False, True)]:
        labels = np.where(y > 0, positive, negative)
        clf = QUELBClassifier(kernel="rbf").fit(X, labels)
        assert list(clf.classes_) == [negative, positive]
        np.testing.assert_array_equal(bits(clf.decision_function(X_test)), bits(reference))
        assert set(clf.predict(X_test)) <= {negative, positive}


@pytest.mark.parametrize("kernel", ["rbf", "poly"])
def test_a_cache_of_a_few_kernel_rows_gives_the_bits_of_the_whole_matrix(kernel):
    # 150 samples: 0.007 MB holds two rows beside the store's own, so
    # nearly every row is computed again at each visit.
    X, y = load_iris(return_X_y=True)
    whole = QUELBClassifier(kernel=kernel, lam=100).fit(X, y)
    rows = QUELBClassifier(kernel=kernel, lam=100, cache_size=0.007).fit(X, y)
    np.testing.assert_array_equal(bits(rows.dual_coef_), bits(whole.dual_coef_))
    np.testing.assert_array_equal(bits(rows.decision_function(X)), bits(whole.decision_function(X)))


def test_a_cache_too_small_for_the_needed_rows_says_so_with_its_figures():
    X, y = load_iris(return_X_y=True)
    clf = QUELBClassifier(kernel="rbf", lam=100, cache_size=0.001)
    with pytest.raises(MemoryError, match=r"^the kernel memory budget of 0\.001 MiB holds fewer than the 5 "
                                          r"kernel rows that training needs \(.* MiB for 150 instances\)$"):
        clf.fit(X, y)


@pytest.mark.parametrize("params", [dict(solver="tron"), dict(kernel="rbf", solver="cd")])
def test_more_classes_are_one_vs_rest_in_ascending_order(params):
    X, y = load_iris(return_X_y=True)
    labels = np.array(["virginica", "setosa", "versicolor"])[y]
    clf = QUELBClassifier(**params).fit(X, labels)
    assert list(clf.classes_) == ["setosa", "versicolor", "virginica"]
    values = clf.decision_function(X)
    assert values.shape == (150, 3)
    np.testing.assert_array_equal(clf.predict(X), clf.classes_[np.argmax(values, axis=1)])
    if params["solver"] == "tron":  # no random draws: each problem on its own
        for k, label in enumerate(clf.classes_):
            binary = QUELBClassifier(**params).fit(X, np.where(labels == label, 1, -1))
            np.testing.assert_array_equal(bits(values[:, k]), bits(binary.decision_function(X)))
    else:  # the first problem starts the random sequence
        binary = QUELBClassifier(**params).fit(X, np.where(labels == "setosa", 1, -1))
        np.testing.assert_array_equal(bits(values[:, 0]), bits(binary.decision_function(X)))


def test_ties_go_to_the_smaller_label():
    X = np.zeros((4, 2))  # every decision value is zero
    clf = QUELBClassifier(solver="tron").fit(X, [5, 2, 9, 2])
    np.testing.assert_array_equal(clf.predict(X), [2, 2, 2, 2])


@pytest.mark.parametrize("labels", [[-1, 1], [0, 1, 2]], ids=["binary", "three classes"])
def test_coef_gives_the_decision_values(labels):
    X, y = load_iris(return_X_y=True)
    y = np.array(labels)[y % len(labels)]
    clf = QUELBClassifier().fit(X, y)
    assert clf.coef_.shape == (1 if len(labels) == 2 else 3, 4)
    assert clf.intercept_.shape == (clf.coef_.shape[0],)
    assert not hasattr(clf, "support_")
    np.testing.assert_allclose(
        clf.decision_function(X), np.squeeze(X @ clf.coef_.T + clf.intercept_), rtol=1e-12, atol=1e-12
    )


KERNELS = {
    "poly": lambda clf, A, B: polynomial_kernel(A, B, degree=clf.degree, gamma=clf.gamma_, coef0=clf.coef0),
    "rbf": lambda clf, A, B: rbf_kernel(A, B, gamma=clf.gamma_),
    "sigmoid": lambda clf, A, B: sigmoid_kernel(A, B, gamma=clf.gamma_, coef0=clf.coef0),
}


@pytest.mark.parametrize("kernel", sorted(KERNELS))
@pytest.mark.parametrize("labels", [[-1, 1], [0, 1, 2]], ids=["binary", "three classes"])
def test_support_and_dual_coef_give_the_decision_values(kernel, labels):
    X, y = load_iris(return_X_y=True)
    X = X / 10
    y = np.array(labels)[y % len(labels)]
    clf = QUELBClassifier(kernel=kernel, coef0=0.5).fit(X, y)
    assert not hasattr(clf, "coef_")
    assert np.all(np.diff(clf.support_) > 0)
    np.testing.assert_array_equal(clf.support_vectors_, X[clf.support_])
    assert clf.dual_coef_.shape == (1 if len(labels) == 2 else 3, clf.support_.shape[0])
    K = KERNELS[kernel](clf, X, clf.support_vectors_)
    np.testing.assert_allclose(clf.decision_function(X), np.squeeze(K @ clf.dual_coef_.T), rtol=1e-9, atol=1e-12)


@pytest.mark.parametrize(
    "params", [dict(), dict(solver="svrg"), dict(kernel="rbf"), dict(kernel="poly", degree=2)]
)
@pytest.mark.parametrize("classes", [2, 3])
def test_pickling_keeps_every_bit(demo, params, classes):
    X, y, X_test, _ = demo
    if classes == 3:
        y = np.where(X[:, 0].toarray().ravel() > 0, 2, y)
    clf = QUELBClassifier(**params).fit(X, y)
    copy = pickle.loads(pickle.dumps(clf))
    np.testing.assert_array_equal(bits(copy.decision_function(X_test)), bits(clf.decision_function(X_test)))
    np.testing.assert_array_equal(copy.predict(X_test), clf.predict(X_test))


def test_sparse_formats_and_explicit_zeros(demo):
    X, y, X_test, _ = demo
    reference = QUELBClassifier(kernel="rbf").fit(X, y).decision_function(X_test)
    for form in (sp.csc_matrix, sp.coo_matrix, sp.lil_matrix):
        values = QUELBClassifier(kernel="rbf").fit(form(X), y).decision_function(form(X_test))
        np.testing.assert_array_equal(bits(values), bits(reference))
    # Duplicate entries are summed, as scipy defines them; int64 indices.
    coo = X.tocoo()
    doubled = sp.coo_matrix(
        (np.r_[coo.data / 2, coo.data / 2], (np.r_[coo.row, coo.row], np.r_[coo.col, coo.col])),
        shape=X.shape,
    )
    wide = sp.csr_matrix((X.data, X.indices.astype(np.int64), X.indptr.astype(np.int64)), shape=X.shape)
    np.testing.assert_array_equal(
        QUELBClassifier().fit(doubled, y).coef_, QUELBClassifier().fit(X, y).coef_
    )
    np.testing.assert_array_equal(
        QUELBClassifier().fit(wide, y).coef_, QUELBClassifier().fit(X, y).coef_
    )


def test_verbose_writes_to_sys_stdout(demo, monkeypatch):
    X, y, _, _ = demo
    out = io.StringIO()
    monkeypatch.setattr("sys.stdout", out)
    QUELBClassifier().fit(X, y)
    assert out.getvalue() == ""
    QUELBClassifier(verbose=True).fit(X, y)
    assert out.getvalue().startswith("Solver: Dual Coordinate Descent")
    assert "Optimization finished" in out.getvalue()


@pytest.mark.parametrize(
    "params, message",
    [
        (dict(solver="newton"), "solver must be one of"),
        (dict(kernel="laplace"), "kernel must be one of"),
        (dict(kernel="rbf", solver="tron"), "needs solver='cd'"),
        (dict(gamma="Scale"), "gamma must be 'scale', 'auto' or a float"),
        (dict(lam="10"), "lam must be a float"),
        (dict(degree=2.5), "degree must be an int"),
        (dict(svrg_passes=2**31), "svrg_passes must be an int"),
        (dict(cache_size=0), "cache_size must be None or a positive number"),
        (dict(cache_size="200"), "cache_size must be None or a positive number"),
        (dict(random_state=-1), "random_state must be None"),
        (dict(random_state=2**32), "random_state must be None"),
        (dict(random_state="seed"), "random_state must be None"),
        (dict(fit_intercept=1), "fit_intercept must be a bool"),
        (dict(intercept_scaling=0), "intercept_scaling must be a positive finite float"),
        (dict(intercept_scaling=-1.0), "intercept_scaling must be a positive finite float"),
        (dict(intercept_scaling=float("inf")), "intercept_scaling must be a positive finite float"),
        (dict(intercept_scaling="1"), "intercept_scaling must be a positive finite float"),
    ],
)
def test_bad_parameters_are_refused_at_fit(params, message):
    clf = QUELBClassifier(**params)  # __init__ only stores them
    with pytest.raises(ValueError, match=message):
        clf.fit(np.eye(3), [1, -1, 1])


@pytest.mark.parametrize(
    "X, y, error, message",
    [
        (np.array([[np.nan, 1.0], [0.0, 1.0]]), [1, -1], ValueError, "NaN"),
        (np.array([[np.inf, 1.0], [0.0, 1.0]]), [1, -1], ValueError, "infinity"),
        (np.ones((2, 2)), [1, np.nan], ValueError, "NaN"),
        (np.ones((3, 2)), [1, -1], ValueError, "inconsistent numbers of samples"),
        (np.ones((0, 2)), [], ValueError, "0 sample"),
        (np.ones((2, 0)), [1, -1], ValueError, "0 feature"),
        (np.ones((2, 2)), [1, 1], ValueError, "at least 2 classes"),
        (np.ones((2, 2)), [0.5, 1.5], ValueError, "Unknown label type"),
        (np.ones(4), [1, -1, 1, -1], ValueError, "Expected 2D array"),
    ],
)
def test_bad_training_data_gives_sklearns_errors(X, y, error, message):
    with pytest.raises(error, match=message):
        QUELBClassifier().fit(X, y)


def test_prediction_checks(demo):
    X, y, X_test, _ = demo
    with pytest.raises(NotFittedError):
        QUELBClassifier().predict(X_test)
    clf = QUELBClassifier().fit(X, y)
    with pytest.raises(ValueError, match="X has 29 features, but QUELBClassifier is expecting 30"):
        clf.predict(X_test[:, :29])
    with pytest.raises(ValueError, match="NaN"):
        clf.decision_function(np.full((1, X.shape[1]), np.nan))


def test_refit_forgets_the_previous_model(demo):
    X, y, X_test, _ = demo
    clf = QUELBClassifier(kernel="rbf").fit(X, y)
    clf.set_params(kernel="linear").fit(X, y)
    assert hasattr(clf, "coef_") and not hasattr(clf, "support_")
    np.testing.assert_array_equal(clf.coef_, QUELBClassifier().fit(X, y).coef_)


def _broken(change):
    """A small CSR matrix whose arrays are changed after scipy made and
    used it (so that it still takes itself for canonical), as code that
    writes into them can leave it."""
    X = sp.csr_matrix(np.array([[1.0, 0, 2], [0, 3, 4], [5, 0, 0], [0, 0, 6]]))
    assert X.has_canonical_format
    change(X)
    return X


def _swap_first_columns(X):
    X.indices[[0, 1]] = X.indices[[1, 0]]


@pytest.mark.parametrize(
    "change, message",
    [
        (lambda X: X.indices.__setitem__(0, 7), "column indices must ascend"),
        (lambda X: X.indices.__setitem__(0, -1), "column indices must ascend"),
        (_swap_first_columns, "column indices must ascend"),
        (lambda X: X.indptr.__setitem__(1, 5), "index pointer must not decrease"),
        (lambda X: X.indptr.__setitem__(-1, 99), "index pointer runs past its data"),
        (lambda X: X.indptr.__setitem__(0, 1), "index pointer must start at 0"),
    ],
    ids=["column past the end", "negative column", "columns out of order",
         "pointer going back", "pointer past the data", "pointer not starting at 0"],
)
def test_a_broken_sparse_structure_is_refused(change, message):
    y = [1, -1, 1, -1]
    with pytest.raises(ValueError, match=message):
        QUELBClassifier().fit(_broken(change), y)
    clf = QUELBClassifier().fit(_broken(lambda X: None), y)
    with pytest.raises(ValueError, match=message):
        clf.predict(_broken(change))
