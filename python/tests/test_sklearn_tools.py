"""The estimator in scikit-learn's tools on the demo data: a pipeline, a
grid search over worker processes, cross-validation."""

import numpy as np
from sklearn.base import clone
from sklearn.model_selection import GridSearchCV, StratifiedKFold, cross_val_score
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import MaxAbsScaler

from quelb import QUELBClassifier


def test_pipeline(demo):
    X, y, X_test, y_test = demo
    pipeline = make_pipeline(MaxAbsScaler(), QUELBClassifier(kernel="rbf")).fit(X, y)
    assert pipeline.score(X_test, y_test) > 0.9
    scaled = MaxAbsScaler().fit(X)
    alone = QUELBClassifier(kernel="rbf").fit(scaled.transform(X), y)
    np.testing.assert_array_equal(
        pipeline.decision_function(X_test), alone.decision_function(scaled.transform(X_test))
    )


def test_grid_search_in_worker_processes(demo):
    X, y, X_test, y_test = demo
    grid = dict(lam=[1.0, 10.0], kernel=["linear", "rbf"], theta=[0.2, 0.5])
    folds = StratifiedKFold(n_splits=3)
    parallel = GridSearchCV(QUELBClassifier(), grid, cv=folds, n_jobs=2).fit(X, y)
    serial = GridSearchCV(QUELBClassifier(), grid, cv=folds, n_jobs=1).fit(X, y)
    # Each fit is reproducible, so the workers find what one process finds.
    np.testing.assert_array_equal(
        parallel.cv_results_["mean_test_score"], serial.cv_results_["mean_test_score"]
    )
    assert parallel.best_params_ == serial.best_params_
    assert parallel.best_estimator_.score(X_test, y_test) > 0.9
    np.testing.assert_array_equal(
        parallel.decision_function(X_test),
        clone(QUELBClassifier()).set_params(**parallel.best_params_).fit(X, y).decision_function(X_test),
    )


def test_cross_val_score(demo):
    X, y, _, _ = demo
    # Without the intercept: with it, SVRG stops early on some of these folds.
    clf = QUELBClassifier(solver="svrg", random_state=0, fit_intercept=False)
    scores = cross_val_score(clf, X, y, cv=5, n_jobs=2)
    assert scores.shape == (5,) and np.all(scores > 0.85)
    np.testing.assert_array_equal(scores, cross_val_score(clf, X, y, cv=5))
