"""The histogram of a fitted model's margins y * f(x) against its band."""

import collections
import math

import numpy as np
from sklearn.utils.validation import check_is_fitted, column_or_1d

MarginHistogram = collections.namedtuple(
    "MarginHistogram", ["margins", "edges", "counts", "below", "inside", "above"]
)
MarginHistogram.__doc__ = """The margins of samples and their histogram.

margins : ndarray of shape (n_samples,) or (n_samples, n_classes)
    ``s * f(x)``: the side ``s`` (+1 or -1) of each sample in each binary
    problem times its decision value there.
edges : ndarray of shape (n_bins + 1,)
    Ascending bin edges; bin ``i`` holds ``edges[i] <= margin <
    edges[i + 1]``, the last bin its upper edge too.
counts : ndarray of shape (n_bins,)
    The margins in each bin.
below, inside, above : int
    The margins below ``1 - theta``, in ``[1 - theta, 1 + theta]`` and
    above ``1 + theta``.
"""


def margin_histogram(estimator, X, y, bins=None):
    """The margins ``y * f(x)`` of a fitted QUELBClassifier on samples, and
    their histogram against the band ``[1 - theta, 1 + theta]``.

    With two classes each sample has one margin, its side (+1 for the
    larger label ``classes_[1]``, -1 for the other) times its decision
    value.  With more, trained one-vs-rest, each sample has a margin in
    every problem k (+1 when it is of class ``classes_[k]``, else -1), and
    the histogram pools them all, as the Octave function QUELB_margins does.

    Parameters
    ----------
    estimator : QUELBClassifier
        A fitted estimator; its ``theta`` gives the band.
    X : {array-like, sparse matrix} of shape (n_samples, n_features)
        Samples.
    y : array-like of shape (n_samples,)
        Their labels, each one of the estimator's ``classes_``.
    bins : int or array-like, default=None
        The number of bins, spread evenly over the margins and the band, or
        ascending bin edges.  None: ``min(50, max(10, ceil(sqrt(n))))`` for
        n margins.

    Returns
    -------
    histogram : MarginHistogram
    """
    check_is_fitted(estimator)
    y = column_or_1d(y)
    values = estimator.decision_function(X)
    if y.shape[0] != values.shape[0]:
        raise ValueError("%d labels for %d samples" % (y.shape[0], values.shape[0]))
    classes = estimator.classes_
    if not np.all(np.isin(y, classes)):
        raise ValueError("y holds labels that are not among the estimator's classes_ %r" % (classes,))
    if values.ndim == 1:
        sides = np.where(y == classes[-1], 1.0, -1.0)
    else:
        sides = np.where(y[:, np.newaxis] == classes[np.newaxis, :], 1.0, -1.0)
    margins = sides * values
    if not np.all(np.isfinite(margins)):
        raise ValueError("the decision values must be finite")
    theta = float(estimator.theta)
    low, high = 1.0 - theta, 1.0 + theta
    flat = margins.ravel()
    edges = _bin_edges(bins, flat, low, high)
    counts, _ = np.histogram(flat, bins=edges)
    return MarginHistogram(
        margins, edges, counts,
        int(np.count_nonzero(flat < low)),
        int(np.count_nonzero((flat >= low) & (flat <= high))),
        int(np.count_nonzero(flat > high)),
    )


def plot_margins(estimator, X, y, ax=None, bins=None):
    """Draw the histogram of a fitted QUELBClassifier's margins ``y * f(x)``
    on samples, with the band ``[1 - theta, 1 + theta]`` shaded.

    The figure is that of the Octave function QUELB_margins: the bars over
    the shaded band, its edges dashed, the decision boundary (margin 0)
    dotted, and the numbers of margins below, inside and above the band in
    the title.  With more than two classes the margins of every
    one-vs-rest problem are pooled (see :func:`margin_histogram`).
    Needs matplotlib, which only this function imports.

    Parameters
    ----------
    estimator : QUELBClassifier
        A fitted estimator.
    X : {array-like, sparse matrix} of shape (n_samples, n_features)
        Samples.
    y : array-like of shape (n_samples,)
        Their labels, each one of the estimator's ``classes_``.
    ax : matplotlib Axes, default=None
        The axes to draw on; None: a new figure's.
    bins : int or array-like, default=None
        As for :func:`margin_histogram`.

    Returns
    -------
    ax : matplotlib Axes
        The axes drawn on; ``ax.quelb_margins`` holds the
        :class:`MarginHistogram` drawn (the margins, bins and counts).

    Examples
    --------
    >>> from quelb import QUELBClassifier, plot_margins
    >>> ax = plot_margins(QUELBClassifier().fit(X, y), X_test, y_test)
    >>> ax.quelb_margins.below, ax.quelb_margins.inside, ax.quelb_margins.above
    """
    histogram = margin_histogram(estimator, X, y, bins)
    import matplotlib.pyplot as plt

    if ax is None:
        _, ax = plt.subplots()
    theta = float(estimator.theta)
    low, high = 1.0 - theta, 1.0 + theta
    edges, counts = histogram.edges, histogram.counts
    top = max(int(counts.max(initial=0)), 1) * 1.1
    # The band beneath translucent bars, so that it shows through them.
    ax.axvspan(low, high, color=(1.0, 0.85, 0.4), linewidth=0, zorder=0)
    full = counts > 0
    ax.bar(
        edges[:-1][full], counts[full], width=np.diff(edges)[full], align="edge",
        color=(0.25, 0.45, 0.75), edgecolor=(0.1, 0.2, 0.4), alpha=0.55, zorder=1,
    )
    for edge in (low, high):
        ax.axvline(edge, color="r", linestyle="--", linewidth=1.5, zorder=2)
    ax.axvline(0.0, color="k", linestyle=":", linewidth=1, zorder=2)
    ax.set_xlim(min(edges[0], 0.0, low), max(edges[-1], high))
    ax.set_ylim(0, top)
    ax.set_xlabel("margin y f(x)  (band [%g, %g] shaded, f(x) = 0 dotted)" % (low, high))
    ax.set_ylabel("instances")
    ax.set_title(
        "QUELB margins: %d below the band, %d inside, %d above"
        % (histogram.below, histogram.inside, histogram.above)
    )
    ax.quelb_margins = histogram
    return ax


def _bin_edges(bins, margins, low, high):
    """Even bins over the margins and the band, unless bins are edges."""
    if bins is not None and np.ndim(bins) > 0:
        edges = np.asarray(bins, dtype=np.float64)
        if edges.ndim != 1 or edges.shape[0] < 2 or not np.all(np.isfinite(edges)) or np.any(np.diff(edges) <= 0):
            raise ValueError("bins must be a positive int or at least 2 ascending finite edges")
        return edges
    if bins is None:
        bins = min(50, max(10, math.ceil(math.sqrt(margins.shape[0]))))
    elif not (isinstance(bins, (int, np.integer)) and not isinstance(bins, bool) and bins >= 1):
        raise ValueError("bins must be a positive int or at least 2 ascending finite edges, got %r" % (bins,))
    lo = min(float(margins.min(initial=low)), low)
    hi = max(float(margins.max(initial=high)), high)
    if lo == hi:
        # One point (every margin 1, theta 0): bins of width 1 / bins about it.
        lo, hi = lo - 0.5, hi + 0.5
    edges = np.linspace(lo, hi, int(bins) + 1)
    edges[0], edges[-1] = lo, hi
    return edges
