"""QUELB: a classifier that shapes the whole distribution of margins.

The estimator :class:`QUELBClassifier` trains with the same core as the
QUELB module for Octave and MATLAB and the program ``quelb``, and follows
scikit-learn's conventions, so it works in pipelines, grid searches and
cross-validation.
"""

from ._classifier import QUELBClassifier

__all__ = ["QUELBClassifier"]
__version__ = "1.0.0"
