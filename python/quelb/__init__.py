"""QUELB: a classifier that shapes the whole distribution of margins.

The estimator :class:`QUELBClassifier` trains with the same core as the
QUELB module for Octave and MATLAB and the program ``quelb``, and follows
scikit-learn's conventions, so it works in pipelines, grid searches and
cross-validation.  :func:`plot_margins` draws the histogram of a fitted
model's margins against its band (with matplotlib, imported only there).
"""

from ._classifier import QUELBClassifier
from ._plot import MarginHistogram, margin_histogram, plot_margins

__all__ = ["QUELBClassifier", "MarginHistogram", "margin_histogram", "plot_margins"]
__version__ = "1.0.0"
