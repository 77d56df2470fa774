"""The scikit-learn estimator over the QUELB training core."""

import numbers

import numpy as np
import scipy.sparse as sp
from sklearn.base import BaseEstimator, ClassifierMixin
from sklearn.exceptions import NotFittedError
from sklearn.utils import check_random_state
from sklearn.utils.metaestimators import available_if
from sklearn.utils.class_weight import compute_class_weight
from sklearn.utils.multiclass import check_classification_targets
from sklearn.utils.validation import check_array, check_is_fitted, check_X_y

from . import _core

_SOLVERS = {"cd": 0, "tron": 1, "svrg": 2}
_KERNELS = {"linear": 0, "poly": 1, "rbf": 2, "sigmoid": 3}


class QUELBClassifier(ClassifierMixin, BaseEstimator):
    """Margin-distribution classifier (QUELB).

    With the signed margins ``z_i = y_i * f(x_i)`` of the training samples,
    QUELB minimises::

        1/2 |w|^2 + C1 * sum_{z_i < 1 - theta} (z_i - (1 - theta))^2
                  + C2 * sum_{z_i > 1 + theta} (z_i - (1 + theta))^2

    with ``C1 = lam / ((1 - theta)^2 * n_samples)`` and ``C2 = C1 * mu``:
    margins inside the band ``[1 - theta, 1 + theta]`` cost nothing, margins
    below it pay their squared shortfall and margins above it their squared
    excess.  A linear model has an intercept by default (``fit_intercept``):
    the decision function is ``<w, x> + b``.

    Two classes give one binary problem, the larger label being the positive
    class.  More classes are trained one-vs-rest: one problem per class in
    ascending label order, that class against all others; the predicted
    class is the one with the largest decision value, ties going to the
    smaller label.

    Parameters
    ----------
    lam : float, default=10.0
        Weight of the margin penalties (lambda); larger values fit the
        training data more closely.

    mu : float, default=0.5
        Weight of the penalty on margins above the band, relative to the one
        on margins below it.

    theta : float, default=0.5
        Half-width of the band of free margins around 1; expected in
        ``[0, 1)``.

    solver : {"cd", "tron", "svrg"}, default="cd"
        ``"cd"``: dual coordinate descent, the only solver for kernels.
        ``"tron"``: trust-region Newton method in the primal (linear only).
        ``"svrg"``: stochastic variance-reduced gradient in the primal with
        Barzilai-Borwein step sizes (linear only).

    kernel : {"linear", "poly", "rbf", "sigmoid"}, default="linear"
        ``"poly"``: ``(gamma * <u, v> + coef0) ** degree``; ``"rbf"``:
        ``exp(-gamma * |u - v|^2)``; ``"sigmoid"``: ``tanh(gamma * <u, v> +
        coef0)``.  A kernel other than ``"linear"`` needs ``solver="cd"``
        and holds an ``n_samples`` by ``n_samples`` matrix while it trains,
        or, beyond ``cache_size``, a cache of its rows.
        The training core reads these parameters by the rules of the
        module's option words (where a primal solver takes the linear
        kernel: ``-s 1 -k 2`` trains a linear model); the estimator refuses
        a kernel with a primal solver instead, as scikit-learn's parameter
        validation refuses a setting that would be ignored.

    degree : int, default=3
        Degree of the polynomial kernel.

    cache_size : float or None, default=None
        Memory for the kernel values in MB (MiB).  When the whole kernel
        matrix does not fit, training keeps a cache of its rows within this
        size and computes the others as it needs them, with the same
        results.  None: three quarters of the memory available at the call.

    gamma : "scale", "auto" or float, default="auto"
        Kernel coefficient of ``"poly"``, ``"rbf"`` and ``"sigmoid"``.
        ``"auto"`` (or 0) uses ``1 / n_features``, the program's ``-g``
        default.  ``"scale"`` uses ``1 / (n_features * X.var())``, the
        variance of all entries of the training samples (of a sparse
        matrix, its zeros included), or 1 where that variance is zero, as
        scikit-learn's ``SVC`` computes it.

    coef0 : float, default=0.0
        Constant term of the ``"poly"`` and ``"sigmoid"`` kernels.

    tol : float, default=0.1
        Tolerance of the stopping criterion.  The dual solver takes it as
        given; the primal solvers divide it by ``max(n_samples,
        n_features)``.

    svrg_passes : int, default=1
        Passes over the training data in each outer iteration of ``"svrg"``.

    fit_intercept : bool, default=True
        Fit an intercept with a linear kernel, as the common linear tools do
        it: every sample gets a constant feature of value
        ``intercept_scaling`` (the program's ``-B intercept_scaling``), whose
        weight times ``intercept_scaling`` is the intercept.  Being a
        weight, the intercept is penalised like the others.  Kernel models
        have none: with a kernel the parameter is ignored.

    intercept_scaling : float, default=1.0
        The value of that constant feature, positive; a larger value
        penalises the intercept less.

    random_state : int, RandomState instance or None, default=None
        Seed of the random visiting order of ``"cd"`` and ``"svrg"``.  The
        estimator draws from a generator of its own that yields the
        sequence of the GNU C library's ``rand()`` after ``srand(seed)``;
        ``None`` is that generator's starting state (seed 1), in which
        fitting gives the same model as the program ``quelb``.  A
        RandomState instance supplies a seed drawn from it.  Nothing else
        in the process influences a fit, and fitting never touches the C
        library's own ``rand()``.

    verbose : bool, default=False
        Print the solver's progress to ``sys.stdout`` while fitting, as it
        comes: the messages of fits running at once on several threads mix.

    probability : bool, default=False
        Also fit probability estimates, for ``predict_proba`` and
        ``predict_log_proba``: each binary problem's sigmoid
        ``1 / (1 + exp(A f + B))`` of its decision value ``f``, fitted to
        the decision values of a 5-fold cross-validation of that problem on
        the training data (five more trainings per problem).  The
        cross-validation draws from a generator of its own and prints
        nothing: the model, its decision values and ``verbose``'s text are
        those of a fit without it, and the same fit gives the same
        probabilities.  For two classes the sigmoid is the larger label's
        probability; for more, each class's sigmoid divided by their sum.
        The probabilities need not agree with ``predict`` near the
        decision boundary.
    class_weight : dict or "balanced", default=None
        Weight of each class's samples, multiplying their loss: a dict
        ``{label: weight}`` (classes left out weigh 1; every label must be
        a class of ``y``), or ``"balanced"`` for
        ``n_samples / (n_classes * np.bincount(y))``.  With one-vs-rest a
        sample weighs the same in every problem.  The weights (times
        ``sample_weight``) are scaled to sum to ``n_samples``, see ``fit``.

    Attributes
    ----------
    classes_ : ndarray of shape (n_classes,)
        The class labels, ascending.

    n_features_in_ : int
        Number of features seen during fit.

    coef_ : ndarray of shape (1, n_features) or (n_classes, n_features)
        Weights of the linear kernel: one row for two classes (the larger
        label positive), else one row per class.  The constant feature of
        ``fit_intercept`` is not among them.

    intercept_ : ndarray of shape (1,) or (n_classes,)
        The intercept of each problem: ``intercept_scaling`` times the
        constant feature's weight; 0.0 with ``fit_intercept=False`` and for
        kernel models.

    support_ : ndarray of shape (n_SV,)
        With a kernel: indices of the training samples that carry a non-zero
        dual coefficient in any problem, ascending.

    support_vectors_ : ndarray or sparse matrix of shape (n_SV, n_features)
        With a kernel: those training samples.

    dual_coef_ : ndarray of shape (1, n_SV) or (n_classes, n_SV)
        With a kernel: per problem, each support vector's label (+1 or -1)
        times its dual coefficient ``alpha - beta``; the decision value of
        ``x`` is ``sum_j dual_coef_[k, j] * K(support_vectors_[j], x)``.

    gamma_ : float
        With a kernel: the gamma that was used.

    probA_, probB_ : ndarray of shape (1,) or (n_classes,)
        With ``probability=True``: the sigmoids' ``A`` and ``B``, one per
        binary problem.

    See Also
    --------
    sklearn.svm.LinearSVC : Linear support vector classifier.
    sklearn.svm.SVC : Kernel support vector classifier.

    Examples
    --------
    >>> from sklearn.datasets import make_classification
    >>> from quelb import QUELBClassifier
    >>> X, y = make_classification(random_state=0)
    >>> clf = QUELBClassifier(lam=10, mu=0.5, theta=0.5).fit(X, y)
    >>> clf.predict(X[:3]).shape
    (3,)
    """

    def __init__(
        self,
        *,
        lam=10.0,
        mu=0.5,
        theta=0.5,
        solver="cd",
        kernel="linear",
        degree=3,
        gamma="auto",
        coef0=0.0,
        tol=0.1,
        svrg_passes=1,
        cache_size=None,
        random_state=None,
        verbose=False,
        fit_intercept=True,
        intercept_scaling=1.0,
        probability=False,
        class_weight=None,
    ):
        self.lam = lam
        self.mu = mu
        self.theta = theta
        self.solver = solver
        self.kernel = kernel
        self.degree = degree
        self.gamma = gamma
        self.coef0 = coef0
        self.tol = tol
        self.svrg_passes = svrg_passes
        self.cache_size = cache_size
        self.random_state = random_state
        self.verbose = verbose
        self.fit_intercept = fit_intercept
        self.intercept_scaling = intercept_scaling
        self.probability = probability
        self.class_weight = class_weight

    def fit(self, X, y, sample_weight=None):
        """Fit the model to the training data.

        Parameters
        ----------
        X : {array-like, sparse matrix} of shape (n_samples, n_features)
            Training samples, one per row.  Sparse matrices keep every
            stored entry; other formats than CSR are converted to it.

        y : array-like of shape (n_samples,)
            Class labels: at least two distinct values.

        sample_weight : array-like of shape (n_samples,), default=None
            Finite weights of at least 0, each multiplying its sample's
            loss (times its class weight).  The weights are scaled to sum
            to ``n_samples``: a weight of 0 is the same as leaving the
            sample out, an integer weight k the same as k copies of it, and
            weights that are all equal are no weights.

        Returns
        -------
        self : object
            The fitted estimator.
        """
        options = self._core_options()
        seed = self._seed()
        X = _own_structure(X)
        X, y = check_X_y(X, y, accept_sparse="csr", dtype=np.float64)
        check_classification_targets(y)
        classes, y_class = np.unique(y, return_inverse=True)
        if classes.shape[0] < 2:
            raise ValueError(
                "QUELBClassifier needs samples of at least 2 classes, but the data "
                "contain only one class: %r" % (classes[0],)
            )
        if options["gamma"] is None:
            # The linear kernel has no gamma: no pass over X for one.
            options["gamma"] = _scale_gamma(X) if options["kernel_type"] != 0 else 0.0
        weights = self._weights(sample_weight, classes, y, y_class)
        X = _core_matrix(X)
        labels = _core_labels(classes)
        # A training that does not finish (Ctrl-C, no memory) leaves no model.
        for name in _FITTED:
            self.__dict__.pop(name, None)
        result = _core.fit(
            X, labels[y_class], seed=seed, verbose=bool(self.verbose),
            probability=bool(self.probability), weights=weights, **options
        )
        self.classes_ = classes
        self.n_features_in_ = X.shape[1]
        self._labels = result["label"]
        self._kernel = (
            result["kernel_type"], options["degree"], result["gamma"], options["coef0"]
        )
        problems = 1 if classes.shape[0] == 2 else classes.shape[0]
        self._with_intercept = "bias_coef" in result
        if self._with_intercept:
            self.intercept_ = result["bias_coef"] * options["bias"]
        else:
            self.intercept_ = np.zeros(problems)
        if result["kernel_type"] == 0:
            self.coef_ = result["coef"]
        else:
            support = result["support"].astype(np.intp)
            support_class = result["support_class"]
            sides = _sides(support_class, classes.shape[0])
            self.support_ = support
            self.support_vectors_ = X[support]
            self.dual_coef_ = sides * result["support_coef"]
            self.gamma_ = result["gamma"]
            self._support_class = support_class
            self._idle = result["idle"]
            self._idle_vectors = X[result["idle"].astype(np.intp)]
        if "prob_A" in result:
            self.probA_ = result["prob_A"]
            self.probB_ = result["prob_B"]
        return self

    def _more_tags(self):
        # Two of scikit-learn's checks ask what this model cannot give.  The
        # random visiting order of the dual solver and of SVRG follows the
        # samples' positions, so the same samples in another order (which
        # the zero-weight check makes) train another model within the
        # tolerance, weights or none; a zero weight does equal leaving the
        # sample out where it stands.  And a model without an intercept
        # gives the decision value 0 (the larger label) far from the data,
        # where the class-weight check expects the heavy class.
        # The trust region's tolerance is tol / max(n_samples, n_features):
        # a sample of weight 0 still counts, so with the intercept's column,
        # which makes the problem harder, the run can stop at another point
        # within the tolerance than the run without that sample.
        xfail = {}
        if self.solver != "tron":
            xfail["check_sample_weights_invariance"] = _ORDER_DEPENDS
        elif self.fit_intercept and self.kernel == "linear":
            xfail["check_sample_weights_invariance"] = _TOLERANCE_COUNTS
        if self.kernel != "linear" or not self.fit_intercept:
            xfail["check_class_weight_classifiers"] = _NO_INTERCEPT
        # The suite asks argmax(predict_proba) == predict of every training
        # sample; the sigmoids, fitted over cross-validated decision values,
        # need not cross 1/2 where the decision value crosses 0 (nor keep the
        # classes' order among more), so a few samples near the boundary
        # differ, as they do for scikit-learn's SVC(probability=True).
        if self.probability:
            xfail["check_classifiers_train"] = _PLATT
        return {"_xfail_checks": xfail}

    def _check_proba(self):
        if not self.probability:
            raise AttributeError(
                "predict_proba is not available when probability=False"
            )
        return True

    @available_if(_check_proba)
    def predict_proba(self, X):
        """Probability of each class, from the sigmoids fitted at ``fit``.

        Available when ``probability=True``.

        Parameters
        ----------
        X : {array-like, sparse matrix} of shape (n_samples, n_features)
            Samples, one per row.

        Returns
        -------
        proba : ndarray of shape (n_samples, n_classes)
            Each class's probability, columns in the order of ``classes_``;
            each row sums to 1.
        """
        check_is_fitted(self)
        if not hasattr(self, "probA_"):
            raise NotFittedError(
                "predict_proba is not available when fitted with probability=False"
            )
        values = self._predict(X)[1]
        values = values.reshape(1, -1) if values.ndim == 1 else values.T
        return _core.probabilities(
            values, self.classes_.shape[0], self.probA_, self.probB_
        ).T

    @available_if(_check_proba)
    def predict_log_proba(self, X):
        """Logarithm of ``predict_proba``.

        Available when ``probability=True``.

        Parameters
        ----------
        X : {array-like, sparse matrix} of shape (n_samples, n_features)
            Samples, one per row.

        Returns
        -------
        log_proba : ndarray of shape (n_samples, n_classes)
            The natural logarithm of each class's probability.
        """
        with np.errstate(divide="ignore"):
            return np.log(self.predict_proba(X))

    def _weights(self, sample_weight, classes, y, y_class):
        """Each sample's weight for the training core, or None for none."""
        if sample_weight is None and self.class_weight is None:
            return None
        n = y.shape[0]
        weights = np.ones(n)
        if sample_weight is not None:
            weights = check_array(
                sample_weight, ensure_2d=False, dtype=np.float64, copy=True
            )
            if weights.shape != (n,):
                raise ValueError(
                    "sample_weight must have shape (%d,), not %r" % (n, weights.shape)
                )
            if np.any(weights < 0):
                raise ValueError("sample_weight must be at least 0 for every sample")
        if self.class_weight is not None:
            if not (
                isinstance(self.class_weight, dict) or self.class_weight == "balanced"
            ):
                raise ValueError(
                    "class_weight must be a dict or 'balanced', not %r"
                    % (self.class_weight,)
                )
            per_class = compute_class_weight(self.class_weight, classes=classes, y=y)
            if not np.all(np.isfinite(per_class) & (per_class >= 0)):
                raise ValueError(
                    "class_weight must give every class a finite weight of at least 0"
                )
            weights = weights * per_class[y_class]
        total = weights.sum()
        if not total > 0:
            raise ValueError("the sample weights are all 0: no sample to train on")
        # Relative weights: ones stay exactly ones (the unweighted bits).
        return weights * (n / total)

    def decision_function(self, X):
        """Decision values of the samples.

        Parameters
        ----------
        X : {array-like, sparse matrix} of shape (n_samples, n_features)
            Samples, one per row.

        Returns
        -------
        values : ndarray of shape (n_samples,) or (n_samples, n_classes)
            For two classes, one value per sample, positive (or zero) for
            the larger label; else one column per class in the order of
            ``classes_``.
        """
        return self._predict(X)[1]

    def predict(self, X):
        """Predicted class labels.

        A sample's class is, for two classes, the larger label when its
        decision value is zero or positive and the smaller one otherwise
        (also for a value that is not a number); for more classes, the class
        with the largest decision value, ties going to the smaller label.

        Parameters
        ----------
        X : {array-like, sparse matrix} of shape (n_samples, n_features)
            Samples, one per row.

        Returns
        -------
        y : ndarray of shape (n_samples,)
            Predicted labels, taken from ``classes_``.
        """
        return self._predict(X)[0]

    def _predict(self, X):
        """Predicted labels and decision values, as the training core gives them."""
        check_is_fitted(self)
        X = check_array(_own_structure(X), accept_sparse="csr", dtype=np.float64)
        if X.shape[1] != self.n_features_in_:
            raise ValueError(
                "X has %d features, but %s is expecting %d features as input."
                % (X.shape[1], type(self).__name__, self.n_features_in_)
            )
        kernel_type, degree, gamma, coef0 = self._kernel
        if kernel_type == 0:
            # An estimator pickled before the intercept existed has none.
            intercept = self.intercept_ if getattr(self, "_with_intercept", False) else None
            model = (self.coef_, None, None, None, None, None, None, intercept)
        else:
            sides = _sides(self._support_class, self.classes_.shape[0])
            model = (
                None,
                _core_matrix(self.support_vectors_),
                self.support_,
                self._support_class,
                sides * self.dual_coef_,
                _core_matrix(self._idle_vectors),
                self._idle,
            )
        predicted, values = _core.predict(
            _core_matrix(X), self._labels, kernel_type, degree, gamma, coef0, *model
        )
        labels = self.classes_[np.searchsorted(self._labels, predicted)]
        return labels, values[0] if values.shape[0] == 1 else values.T

    def _core_options(self):
        """The parameters as the training core takes them; raises ValueError.

        scikit-learn's validation on top of the core's rules: every value of
        the right type and range, and no kernel with a primal solver.
        """
        solver = _choice("solver", self.solver, _SOLVERS)
        kernel = _choice("kernel", self.kernel, _KERNELS)
        if kernel != 0 and solver != 0:
            raise ValueError(
                "kernel=%r needs solver='cd' (the primal solvers are linear only), "
                "got solver=%r" % (self.kernel, self.solver)
            )
        if isinstance(self.gamma, str) and self.gamma == "auto":
            gamma = 0.0
        elif isinstance(self.gamma, str) and self.gamma == "scale":
            gamma = None  # needs the training samples: fit sets it
        else:
            gamma = _real("gamma", self.gamma, "'scale', 'auto' or a float")
        return dict(
            lam=_real("lam", self.lam),
            mu=_real("mu", self.mu),
            theta=_real("theta", self.theta),
            solver_type=solver,
            kernel_type=kernel,
            degree=_int32("degree", self.degree),
            gamma=gamma,
            coef0=_real("coef0", self.coef0),
            eps=_real("tol", self.tol),
            times=_int32("svrg_passes", self.svrg_passes),
            cache_size=_cache_size(self.cache_size),
            bias=_bias(self.fit_intercept, self.intercept_scaling),
        )

    def _seed(self):
        """The seed of the estimator's own rand() sequence."""
        state = self.random_state
        if state is None:
            return 1
        if isinstance(state, numbers.Integral) and not isinstance(state, bool):
            if not 0 <= state < 2**32:
                raise ValueError(
                    "random_state must be None, a RandomState instance or an int "
                    "in [0, 2**32 - 1], got %r" % (state,)
                )
            return int(state)
        if isinstance(state, np.random.RandomState):
            return int(check_random_state(state).randint(2**32, dtype=np.uint64))
        raise ValueError(
            "random_state must be None, a RandomState instance or an int "
            "in [0, 2**32 - 1], got %r" % (state,)
        )


_ORDER_DEPENDS = (
    "the solver's random visiting order follows the samples' positions: "
    "reordered samples train another model within the tolerance"
)
_TOLERANCE_COUNTS = (
    "the trust region's tolerance counts every sample, weight 0 or not: "
    "removing a sample moves where the run stops within the tolerance"
)
_NO_INTERCEPT = (
    "without an intercept the decision value far from the data is 0, "
    "the larger label, whatever the class weights"
)

_PLATT = (
    "the probabilities' argmax may differ from predict near the decision "
    "boundary (Platt scaling)"
)

_FITTED = (
    "classes_", "n_features_in_", "coef_", "support_", "support_vectors_", "dual_coef_",
    "gamma_", "_labels", "_kernel", "_support_class", "_idle", "_idle_vectors",
    "intercept_", "_with_intercept",
    "probA_", "probB_",
)


def _core_labels(classes):
    """The labels the training core trains on, one per class, ascending: the
    classes themselves where they are numbers that stay distinct as doubles
    (so the core's messages name them), else their positions."""
    if classes.dtype.kind in "biuf":
        labels = classes.astype(np.float64)
        if np.all(np.isfinite(labels)) and np.all(labels[1:] > labels[:-1]):
            return labels
    return np.arange(classes.shape[0], dtype=np.float64)


def _sides(classes_of, n_classes):
    """Each instance's side (+1 or -1) in each binary problem, problems by
    instances: for two classes the larger is +1, for more problem k puts
    class k at +1."""
    positive = np.array([1]) if n_classes == 2 else np.arange(n_classes)
    return np.where(classes_of[np.newaxis, :] == positive[:, np.newaxis], 1.0, -1.0)


def _own_structure(X):
    """A sparse X with index arrays of its own (the values stay shared),
    checked to describe a matrix of X's shape; ValueError otherwise.  Other
    inputs as they are.  Nothing reads a caller's index arrays but this
    copy: scipy's conversions and sorting trust them, and read or write out
    of bounds where they are broken or another thread rewrites them."""
    if not sp.issparse(X):
        return X
    shape = X.shape
    if not (
        len(shape) == 2
        and all(isinstance(d, numbers.Integral) and d >= 0 for d in shape)
    ):
        raise ValueError("the sparse matrix's shape must be two counts, got %r" % (shape,))
    if X.format in ("csr", "csc", "bsr"):
        data, indices, indptr = X.data, _index_copy(X.indices), _index_copy(X.indptr)
        major, minor = shape[::-1] if X.format == "csc" else shape
        if X.format == "bsr":
            if np.ndim(data) != 3 or 0 in np.shape(data)[1:]:
                raise ValueError("the sparse matrix's blocks must be a three-dimensional array")
            rows, columns = np.shape(data)[1:]
            if major % rows or minor % columns:
                raise ValueError("the sparse matrix's blocks do not divide its shape")
            major, minor = major // rows, minor // columns
        elif np.ndim(data) != 1:
            raise ValueError("the sparse matrix's data must be one-dimensional")
        _check_compressed(indptr, indices, len(data), major, minor, X.format == "csr")
        own = type(X)((data, indices, indptr), shape=shape)
        if X.format == "csr" and X.has_canonical_format:
            # As X takes itself (the core refuses columns that do not ascend).
            own.has_canonical_format = True
        return own
    if X.format == "coo":
        data, row, col = X.data, _index_copy(X.row), _index_copy(X.col)
        if np.ndim(data) != 1 or not len(data) == len(row) == len(col):
            raise ValueError("the sparse matrix's data, rows and columns differ in length")
        _check_within(row, shape[0], "row")
        _check_within(col, shape[1], "column")
        return type(X)((data, (row, col)), shape=shape)
    return _own_structure(X.tocsr())


def _index_copy(a):
    """A copy of an index array, int32 or int64."""
    a = np.asarray(a)
    if a.ndim != 1 or a.dtype.kind not in "iu":
        raise ValueError("the sparse matrix's index arrays must be one-dimensional integer arrays")
    return np.array(a, dtype=np.int32 if a.dtype.kind == "i" and a.dtype.itemsize <= 4 else np.int64)


def _check_compressed(indptr, indices, stored, major, minor, rows):
    """Compressed sparse rows (or columns, or blocks): major + 1
    non-decreasing index pointers from 0 to at most the stored entries, and
    in use indices below minor."""
    if len(indptr) != major + 1 or len(indices) != stored:
        raise ValueError(
            "the sparse matrix's index pointer, indices and data do not fit its shape"
        )
    if indptr[0] != 0:
        raise ValueError("the sparse matrix's index pointer must start at 0")
    if np.any(indptr[1:] < indptr[:-1]):
        raise ValueError("the sparse matrix's index pointer must not decrease")
    if indptr[-1] > stored:
        raise ValueError("the sparse matrix's index pointer runs past its data")
    used = indices[: indptr[-1]]
    if rows and used.size and (used.min() < 0 or used.max() >= minor):
        # As the core words what it requires of rows.
        raise ValueError(
            "the sparse matrix's column indices must ascend within each row and lie "
            "below its column count"
        )
    _check_within(used, minor, "index")


def _check_within(index, count, what):
    if index.size and (index.min() < 0 or index.max() >= count):
        raise ValueError("the sparse matrix's %s values must lie in [0, %d)" % (what, count))


def _core_matrix(X):
    """X as the core reads it: canonical CSR (sorted, no duplicate entries,
    int32 or int64 indices alike) or a C-ordered array of doubles."""
    if not sp.issparse(X):
        return np.ascontiguousarray(X, dtype=np.float64)
    X = X.tocsr()
    if not X.has_canonical_format:
        X = X.copy()
        X.sum_duplicates()
    if X.indptr.dtype != X.indices.dtype:
        X = sp.csr_matrix(
            (X.data, X.indices.astype(np.int64), X.indptr.astype(np.int64)), shape=X.shape
        )
    return X


def _scale_gamma(X):
    """1 / (n_features * variance of all entries of X), or 1 for a variance
    of zero; a sparse matrix's variance counts its zeros, as E[X^2] - E[X]^2."""
    if sp.issparse(X):
        variance = X.multiply(X).mean() - X.mean() ** 2
    else:
        variance = X.var()
    return float(1.0 / (X.shape[1] * variance)) if variance != 0 else 1.0


def _choice(name, value, allowed):
    if isinstance(value, str) and value in allowed:
        return allowed[value]
    raise ValueError(
        "%s must be one of %s, got %r" % (name, ", ".join(map(repr, allowed)), value)
    )


def _real(name, value, what="a float"):
    if isinstance(value, numbers.Real) and not isinstance(value, bool):
        return float(value)
    raise ValueError("%s must be %s, got %r" % (name, what, value))


def _cache_size(value):
    if value is None:
        return 0.0
    if (
        isinstance(value, numbers.Real)
        and not isinstance(value, bool)
        and value > 0
        and np.isfinite(value)
    ):
        return float(value)
    raise ValueError("cache_size must be None or a positive number of MB, got %r" % (value,))


def _bias(fit_intercept, intercept_scaling):
    """The value of the constant feature, or -1 for none (the program's -B)."""
    if not isinstance(fit_intercept, (bool, np.bool_)):
        raise ValueError("fit_intercept must be a bool, got %r" % (fit_intercept,))
    if not (
        isinstance(intercept_scaling, numbers.Real)
        and not isinstance(intercept_scaling, bool)
        and intercept_scaling > 0
        and np.isfinite(intercept_scaling)
    ):
        raise ValueError(
            "intercept_scaling must be a positive finite float, got %r" % (intercept_scaling,)
        )
    return float(intercept_scaling) if fit_intercept else -1.0


def _int32(name, value):
    if (
        isinstance(value, numbers.Integral)
        and not isinstance(value, bool)
        and -(2**31) <= value <= 2**31 - 1
    ):
        return int(value)
    raise ValueError("%s must be an int of 32 bits, got %r" % (name, value))
