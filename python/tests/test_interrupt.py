"""Ctrl-C stops a fit: a child interpreter starts a fit that would run for
a long while, receives SIGINT, and must raise KeyboardInterrupt within a
few seconds, leaving the estimator without a model (not even the one an
earlier fit gave it)."""

import signal
import time

import pytest

from conftest import python_child

CHILD = r"""
import signal, sys
from sklearn.datasets import make_classification
from sklearn.exceptions import NotFittedError
from sklearn.utils.validation import check_is_fitted
from quelb import QUELBClassifier
signal.signal(signal.SIGINT, signal.default_int_handler)
X, y = make_classification(n_samples=%(samples)d, n_features=%(features)d, random_state=0)
clf = QUELBClassifier(**%(settings)r).fit(X[:40], y[:40])
print("fitting", flush=True)
try:
    clf.fit(X, y)
    print("finished")
except KeyboardInterrupt:
    try:
        check_is_fitted(clf)
        print("interrupted, fitted")
    except NotFittedError:
        print("interrupted, unfitted")
"""

# Fits that would take well over the bound below; tol=-1 never converges,
# so the dual solver runs to its iteration limit.
CASES = {
    "dual linear": (50000, 100, dict(tol=-1.0)),
    "dual linear, verbose": (50000, 100, dict(tol=-1.0, verbose=True)),
    "svrg": (2000, 20, dict(solver="svrg", svrg_passes=10**6)),
    "rbf kernel": (5000, 20, dict(kernel="rbf", tol=-1.0)),
}

BOUND = 10.0  # seconds from SIGINT to the child's end: a liveness bound


@pytest.mark.parametrize("name", list(CASES))
def test_sigint_stops_fit_and_leaves_no_model(name):
    samples, features, settings = CASES[name]
    child = python_child(CHILD % dict(samples=samples, features=features, settings=settings))
    try:
        while child.stdout.readline() not in ("fitting\n", ""):
            pass  # the first fit's messages
        time.sleep(1.0)  # into the training
        child.send_signal(signal.SIGINT)
        sent = time.monotonic()
        out, err = child.communicate(timeout=BOUND)
        waited = time.monotonic() - sent
    finally:
        child.kill()
        child.wait()
    assert child.returncode == 0, err[-2000:]
    assert out.endswith("interrupted, unfitted\n")
    assert waited < BOUND
