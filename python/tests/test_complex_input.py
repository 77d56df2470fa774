"""Complex data is refused, in fit and in prediction, dense or sparse, as
scikit-learn's validation refuses it: the imaginary parts are never
dropped without a word."""

import numpy as np
import pytest
import scipy.sparse as sp

from quelb import QUELBClassifier


def small_problem():
    X = np.array([[1.0, 0.5], [-1.0, 0.25], [0.75, 0.0], [-0.5, -1.0]])
    y = np.array([1.0, -1.0, 1.0, -1.0])
    return X, y


# Imaginary parts of zero too: the array is still complex.
COMPLEX_FITS = {
    "dense instances": lambda X, y: (X + 1j * X, y),
    "zero imaginary parts": lambda X, y: (X.astype(np.complex128), y),
    "sparse instances": lambda X, y: (sp.csr_matrix(X + 1j * X), y),
    "labels": lambda X, y: (X, y + 1j),
}


@pytest.mark.parametrize("make", COMPLEX_FITS.values(), ids=COMPLEX_FITS.keys())
def test_fit_refuses_complex_data(make):
    clf = QUELBClassifier()
    with pytest.raises(ValueError, match="Complex data not supported"):
        clf.fit(*make(*small_problem()))
    assert not hasattr(clf, "classes_")


@pytest.mark.parametrize("method", ["predict", "decision_function", "score"])
@pytest.mark.parametrize("sparse", [False, True], ids=["dense", "sparse"])
def test_prediction_refuses_complex_data(method, sparse):
    X, y = small_problem()
    clf = QUELBClassifier().fit(X, y)
    Xc = 1j * X
    args = (sp.csr_matrix(Xc) if sparse else Xc,) + ((y,) if method == "score" else ())
    with pytest.raises(ValueError, match="Complex data not supported"):
        getattr(clf, method)(*args)
