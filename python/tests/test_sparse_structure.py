"""Sparse matrices whose index arrays are broken: fit, predict and
decision_function refuse each with a ValueError before anything reads the
structure.  Each case runs in a child interpreter, so that a crash shows
as a failing case rather than ending the test run."""

import json

import pytest

from conftest import python_child

# The child: a valid matrix X (20 by 6), an estimator fitted on it, then
# the broken matrix Z built by `case` from a copy of X in `form`, given to
# each entry.  Prints the name of what each raised.
CHILD = r"""
import json, sys
import numpy as np, scipy.sparse as sp
from quelb import QUELBClassifier
rng = np.random.default_rng(0)
dense = np.where(rng.random((20, 6)) < 0.5, rng.standard_normal((20, 6)), 0.0)
y = np.arange(20) %% 2
clf = QUELBClassifier().fit(dense, y)
Z = sp.csr_matrix(dense).asformat(%(form)r, copy=True)
%(case)s
outcome = []
for call in (lambda: QUELBClassifier().fit(Z, y), lambda: clf.predict(Z),
             lambda: clf.decision_function(Z)):
    try:
        call()
        outcome.append("no error")
    except Exception as e:
        outcome.append(type(e).__name__)
print(json.dumps(outcome))
"""

CASES = [
    ("csr", "Z.indptr[5] = 10**6"),                 # goes back after it
    ("csr", "Z.indptr[5] = Z.indptr[4] - 1"),
    ("csr", "Z.indptr[0] = 1"),
    ("csr", "Z.indptr[3] = -5"),
    ("csr", "Z.indptr[-1] = Z.indptr[-1] + 5"),     # past the data
    ("csr", "Z.indptr = Z.indptr[:-1]"),
    ("csr", "Z.indices[0] = -1"),
    ("csr", "Z.indices[0] = 10**6"),
    ("csr", "Z.data = Z.data[:-1]"),
    ("csr", "Z.indices = Z.indices.astype(np.uint64); Z.indices[0] = 2**63"),
    ("csc", "Z.indptr[2] = 10**6"),
    ("csc", "Z.indptr[-1] = Z.indptr[-1] + 5"),
    ("csc", "Z.indices[0] = 10**6"),
    ("csc", "Z.indices[0] = -1"),
    ("bsr", "Z.indptr[5] = 10**6"),
    ("bsr", "Z.indices[0] = 10**6"),
    ("coo", "Z.row[0] = 10**6"),
    ("coo", "Z.row[0] = -1"),
    ("coo", "Z.col[0] = 6"),
    ("coo", "Z.row = Z.row[:-1]"),
]


@pytest.mark.parametrize("form, case", CASES, ids=["%s: %s" % c for c in CASES])
def test_broken_structure_is_a_value_error(form, case):
    child = python_child(CHILD % dict(form=form, case=case))
    out, err = child.communicate(timeout=300)
    assert child.returncode == 0, "the child ended with %d:\n%s" % (child.returncode, err[-2000:])
    assert json.loads(out) == ["ValueError"] * 3
