"""plot_margins: the histogram of the margins y * f(x) with the band, drawn
with matplotlib (Agg, no display) into a PNG, and the counts it reports."""

import contextlib
import io
import re
import subprocess
import sys

import matplotlib
import numpy as np
import pytest
from sklearn.datasets import load_iris
from sklearn.exceptions import NotFittedError

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

from conftest import ROOT  # noqa: E402
from quelb import QUELBClassifier, margin_histogram, plot_margins  # noqa: E402

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def numpy_margins(clf, X, y):
    """The margins as the README defines them, from the decision values."""
    values = clf.decision_function(X)
    if values.ndim == 1:
        return np.where(y == clf.classes_[1], 1.0, -1.0) * values
    return np.where(y[:, None] == clf.classes_[None, :], 1.0, -1.0) * values


def band_counts(margins, theta):
    m = margins.ravel()
    return (
        np.count_nonzero(m < 1 - theta),
        np.count_nonzero((m >= 1 - theta) & (m <= 1 + theta)),
        np.count_nonzero(m > 1 + theta),
    )


def fitted_cases(demo):
    X, y, X_test, y_test = demo
    iris = load_iris()
    # Labels of other values than -1/+1: the larger is the positive side.
    named = np.where(y > 0, "malignant", "benign")
    return {
        "binary test set": (QUELBClassifier(theta=0.5).fit(X, y), X_test, y_test),
        "rbf, named labels": (QUELBClassifier(kernel="rbf", theta=0.2).fit(X, named), X, named),
        "one-vs-rest": (QUELBClassifier(solver="tron", theta=0.3).fit(iris.data, iris.target),
                        iris.data, iris.target),
    }


@pytest.mark.parametrize("case", ["binary test set", "rbf, named labels", "one-vs-rest"])
def test_drawn_counts_are_those_of_the_margins(demo, tmp_path, case):
    clf, X, y = fitted_cases(demo)[case]
    ax = plot_margins(clf, X, y)
    drawn = ax.quelb_margins
    margins = numpy_margins(clf, X, y)
    np.testing.assert_array_equal(drawn.margins, margins)
    below, inside, above = band_counts(margins, clf.theta)
    assert (drawn.below, drawn.inside, drawn.above) == (below, inside, above)
    assert below + inside + above == margins.size
    # The bins cover every margin and the band, each margin counted once.
    counts, _ = np.histogram(margins.ravel(), bins=drawn.edges)
    np.testing.assert_array_equal(drawn.counts, counts)
    assert drawn.counts.sum() == margins.size
    assert drawn.edges[0] <= min(margins.min(), 1 - clf.theta)
    assert drawn.edges[-1] >= max(margins.max(), 1 + clf.theta)
    assert "%d below the band, %d inside, %d above" % (below, inside, above) in ax.get_title()
    out = tmp_path / "margins.png"
    ax.figure.savefig(out)
    plt.close(ax.figure)
    assert out.read_bytes()[:8] == PNG_SIGNATURE


def test_draws_on_the_axes_given(demo):
    X, y, X_test, y_test = demo
    clf = QUELBClassifier().fit(X, y)
    fig, (left, right) = plt.subplots(1, 2)
    assert plot_margins(clf, X_test, y_test, ax=right, bins=7) is right
    assert len(right.quelb_margins.counts) == 7
    assert not left.has_data() and right.has_data()
    plt.close(fig)


def test_bin_edges_given_are_kept(demo):
    X, y, X_test, y_test = demo
    clf = QUELBClassifier().fit(X, y)
    edges = [-2.0, 0.0, 0.5, 1.5, 4.0]
    histogram = margin_histogram(clf, X_test, y_test, bins=edges)
    np.testing.assert_array_equal(histogram.edges, edges)
    margins = numpy_margins(clf, X_test, y_test)
    inside = (margins >= -2.0) & (margins <= 4.0)
    assert histogram.counts.sum() == np.count_nonzero(inside)


@pytest.mark.parametrize(
    "change, error, message",
    [
        (dict(fitted=False), NotFittedError, "not fitted"),
        (dict(labels=[7.0]), ValueError, "not among the estimator's classes_"),
        (dict(count=5), ValueError, "5 labels for"),
        (dict(bins=0), ValueError, "bins must be a positive int"),
        (dict(bins=[1.0, 0.0]), ValueError, "ascending"),
    ],
)
def test_refusals(demo, change, error, message):
    X, y, X_test, y_test = demo
    clf = QUELBClassifier()
    if change.get("fitted", True):
        clf.fit(X, y)
    labels = np.array(y_test)
    if "labels" in change:
        labels[0] = change["labels"][0]
    if "count" in change:
        labels = labels[: change["count"]]
    with pytest.raises(error, match=message):
        plot_margins(clf, X_test, labels, bins=change.get("bins"))


def test_importing_quelb_does_not_import_matplotlib():
    code = "import sys, quelb; print('matplotlib' in sys.modules)"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "False"


def test_readme_example(monkeypatch, tmp_path):
    # The README's example as it stands, its figure written to tmp_path.
    text = (ROOT / "README.md").read_text()
    section = text[text.index("\n### `gamma`, and the histogram of the margins"):]
    code = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    shown = re.search(r"```\n\nprints `([^`]*)`", section).group(1)
    assert '"build/margins_python.png"' in code
    code = code.replace('"build/margins_python.png"', repr(str(tmp_path / "margins.png")))
    monkeypatch.chdir(ROOT)
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        exec(compile(code, "README.md", "exec"), {"__name__": "readme"})
    plt.close("all")
    assert out.getvalue() == shown + "\n"
    assert (tmp_path / "margins.png").read_bytes()[:8] == PNG_SIGNATURE
