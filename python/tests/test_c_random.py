"""The estimator's own generator against the C library's rand(), and the
independence of a fit from the process-wide rand()."""

import ctypes
import ctypes.util

import numpy as np
import pytest

from quelb import QUELBClassifier
from quelb._core import c_rand_sequence

libc = ctypes.CDLL(ctypes.util.find_library("c"))
libc.srand.argtypes = [ctypes.c_uint]
libc.rand.restype = ctypes.c_int


def c_library_rand(seed, count):
    libc.srand(seed)
    return np.array([libc.rand() for _ in range(count)], dtype=np.int32)


# 0 acts as 1; seeds of 2^31 and more enter the seeding as negative words.
@pytest.mark.parametrize("seed", [0, 1, 2, 42, 16807, 127773, 2**31 - 1, 2**31, 2**31 + 12345, 2**32 - 1])
def test_sequence_equals_c_library_rand(seed):
    np.testing.assert_array_equal(c_rand_sequence(seed, 2000), c_library_rand(seed, 2000))


def test_fit_leaves_process_rand_alone_and_is_not_changed_by_it(demo):
    X, y, X_test, _ = demo
    libc.srand(7)
    expected = [libc.rand() for _ in range(3)]
    libc.srand(7)
    drawn = [libc.rand()]
    values = []
    for _ in range(2):
        clf = QUELBClassifier(kernel="rbf").fit(X, y)
        values.append(clf.decision_function(X_test))
        drawn.append(libc.rand())  # other code drawing between the fits
    # The fits drew nothing from the process-wide sequence, and the draws
    # between them changed nothing in the second fit.
    assert drawn == expected
    np.testing.assert_array_equal(values[0], values[1])


@pytest.mark.parametrize("solver", ["cd", "svrg"])
def test_random_state_selects_the_sequence(demo, solver):
    X, y, X_test, _ = demo

    def values(state):
        clf = QUELBClassifier(solver=solver, random_state=state).fit(X, y)
        return clf.decision_function(X_test)

    np.testing.assert_array_equal(values(None), values(1))
    np.testing.assert_array_equal(values(0), values(1))  # srand(0) is srand(1)
    assert not np.array_equal(values(5), values(1))
    np.testing.assert_array_equal(values(np.random.RandomState(3)), values(np.random.RandomState(3)))
