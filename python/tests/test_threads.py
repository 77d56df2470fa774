"""Training without the interpreter lock: fits on several threads at once
give the models of fits one after the other, and each thread's messages
reach sys.stdout from that thread as a fit alone prints them; a thread that
writes the training data meanwhile cannot make a fit read or write out of
bounds."""

import sys
import threading

import numpy as np
from sklearn.datasets import make_classification

from quelb import QUELBClassifier

from conftest import python_child

SETTINGS = [
    dict(),
    dict(solver="svrg", random_state=3),
    dict(solver="tron"),
    dict(kernel="rbf", random_state=5),
    dict(kernel="poly", random_state=None),
]


class ThreadStdout:
    """A sys.stdout that keeps the text of each thread apart."""

    def __init__(self):
        self.text = {}
        self.lock = threading.Lock()

    def write(self, text):
        with self.lock:
            ident = threading.get_ident()
            self.text[ident] = self.text.get(ident, "") + text
        return len(text)

    def flush(self):
        pass


def fit(X, y, X_test, settings):
    clf = QUELBClassifier(verbose=True, **settings).fit(X, y)
    return clf.decision_function(X_test)


def test_concurrent_fits_equal_sequential_ones(demo, monkeypatch):
    X, y, X_test, _ = demo
    out = ThreadStdout()
    monkeypatch.setattr(sys, "stdout", out)
    expected = []
    for settings in SETTINGS:
        out.text.clear()
        values = fit(X, y, X_test, settings)
        expected.append((values, out.text[threading.get_ident()]))
    assert all(text.startswith("Solver: ") for _, text in expected)

    for _ in range(3):
        out.text.clear()
        start = threading.Barrier(len(SETTINGS))
        results = [None] * len(SETTINGS)

        def work(k):
            start.wait()
            results[k] = (threading.get_ident(), fit(X, y, X_test, SETTINGS[k]))

        threads = [threading.Thread(target=work, args=(k,)) for k in range(len(SETTINGS))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for (ident, values), (expected_values, expected_text) in zip(results, expected):
            np.testing.assert_array_equal(values, expected_values)
            assert out.text[ident] == expected_text


def test_other_threads_run_while_fit_trains(monkeypatch):
    # Without forced switches the lock changes hands only where its holder
    # lets it go.  The main thread wakes at the fit's first message and
    # takes the lock; the fit's last message sees whether the main thread
    # ran in between, which it can only if training released the lock.
    X, y = make_classification(n_samples=2000, n_features=20, random_state=0)
    first_message = threading.Event()
    main_ran = []
    seen_by_last_message = []

    class Messages:
        def write(self, text):
            first_message.set()
            if "Optimization finished" in text:
                seen_by_last_message.append(bool(main_ran))
            return len(text)

        def flush(self):
            pass

    monkeypatch.setattr(sys, "stdout", Messages())
    previous = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    try:
        t = threading.Thread(target=QUELBClassifier(kernel="rbf", verbose=True).fit, args=(X, y))
        t.start()
        assert first_message.wait(60)
        main_ran.append(True)
        t.join()
    finally:
        sys.setswitchinterval(previous)
    assert seen_by_last_message == [True]


# The child: fits on a dense array that another thread keeps rewriting
# between all zeros and all ones, so that the rows are built from an array
# that changes under them.
WRITTEN_DURING_FIT = r"""
import threading
import numpy as np
from quelb import QUELBClassifier
X = np.zeros((400, 300))
y = np.arange(400) % 2
stop = threading.Event()
def write():
    while not stop.is_set():
        X[:] = 1.0
        X[:] = 0.0
writer = threading.Thread(target=write)
writer.start()
try:
    for _ in range(30):
        QUELBClassifier(solver="tron").fit(X, y)
finally:
    stop.set()
    writer.join()
print("done")
"""


def test_fit_while_another_thread_writes_the_array():
    # The models may be anything; the child must not crash.
    child = python_child(WRITTEN_DURING_FIT)
    out, err = child.communicate(timeout=600)
    assert child.returncode == 0, err[-2000:]
    assert out == "done\n"
