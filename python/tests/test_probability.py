"""Probability estimates (probability=True): predict_proba and
predict_log_proba exist only then, follow the fitted sigmoids, sum to 1,
leave the model as it is without them, give the program's bits, and pass
scikit-learn's conformance suite; the README's example of the program."""

import re
import shlex
import subprocess

import numpy as np
import pytest
from sklearn.exceptions import NotFittedError
from sklearn.utils.estimator_checks import parametrize_with_checks

from conftest import DEMO_PARAMETERS, ROOT, TEST, TRAIN
from quelb import QUELBClassifier


def three_classes(y, X):
    """Benign (-1), malignant with the first feature below (1) or above (2) 0."""
    first = X[:, 0].toarray().ravel()
    return y + ((y > 0) & (first > 0))


@pytest.mark.parametrize("options", [dict(solver="tron"), dict(solver="cd"), dict(kernel="rbf", gamma=0.5)],
                         ids=["tron", "cd", "rbf"])
def test_probabilities_follow_the_sigmoid_and_leave_the_model_alone(demo, options):
    X, y, X_test, y_test = demo
    plain = QUELBClassifier(**DEMO_PARAMETERS, **options, probability=False).fit(X, y)
    clf = QUELBClassifier(**DEMO_PARAMETERS, **options, probability=True).fit(X, y)
    values = clf.decision_function(X_test)
    assert plain.decision_function(X_test).tobytes() == values.tobytes()
    assert not hasattr(plain, "probA_")
    assert clf.probA_.shape == (1,) and clf.probA_[0] < 0

    proba = clf.predict_proba(X_test)
    assert proba.shape == (X_test.shape[0], 2)
    np.testing.assert_allclose(proba.sum(axis=1), 1, rtol=0, atol=1e-15)
    np.testing.assert_allclose(proba[:, 1], 1 / (1 + np.exp(clf.probA_[0] * values + clf.probB_[0])),
                               rtol=1e-14)
    # The larger label wins exactly where A f + B < 0.
    expected = np.where(clf.probA_[0] * values + clf.probB_[0] < 0, 1, 0)
    assert (proba.argmax(axis=1) == expected).all()
    np.testing.assert_array_equal(clf.predict_log_proba(X_test), np.log(proba))

    again = QUELBClassifier(**DEMO_PARAMETERS, **options, probability=True).fit(X, y)
    assert again.probA_.tobytes() == clf.probA_.tobytes()
    assert again.probB_.tobytes() == clf.probB_.tobytes()


def test_three_classes_are_normalised_over_the_classes(demo):
    X, y, X_test, y_test = demo
    y3, y3_test = three_classes(y, X), three_classes(y_test, X_test)
    clf = QUELBClassifier(**DEMO_PARAMETERS, solver="tron", probability=True).fit(X, y3)
    assert clf.probA_.shape == (3,)
    proba = clf.predict_proba(X_test)
    assert proba.shape == (X_test.shape[0], 3)
    np.testing.assert_allclose(proba.sum(axis=1), 1, rtol=0, atol=1e-15)
    raw = 1 / (1 + np.exp(clf.decision_function(X_test) * clf.probA_ + clf.probB_))
    np.testing.assert_allclose(proba, raw / raw.sum(axis=1, keepdims=True), rtol=1e-14)
    # Most samples' most probable class is the predicted one.
    assert (clf.classes_[proba.argmax(axis=1)] == clf.predict(X_test)).mean() > 0.9
    assert (clf.classes_[proba.argmax(axis=1)] == y3_test).mean() > 0.85


def test_only_with_probability_true():
    assert not hasattr(QUELBClassifier(), "predict_proba")
    assert not hasattr(QUELBClassifier(), "predict_log_proba")
    assert hasattr(QUELBClassifier(probability=True), "predict_proba")
    X = np.array([[0.0, 1], [1, 0], [2, 1], [3, 0]] * 3)
    y = np.array([0, 0, 1, 1] * 3)
    with pytest.raises(AttributeError, match="probability=False"):
        QUELBClassifier().fit(X, y).predict_proba(X)
    with pytest.raises(NotFittedError):
        QUELBClassifier(probability=True).predict_proba(X)
    # Asked for after a fit without them: not fitted for it.
    clf = QUELBClassifier(solver="tron").fit(X, y).set_params(probability=True)
    with pytest.raises(NotFittedError, match="fitted with probability=False"):
        clf.predict_proba(X)


# The estimator's default intercept is the program's -B 1: the sigmoids'
# cross-validation trains with the bias feature too.
@pytest.mark.parametrize("options", [["-s", "1", "-B", "1"], ["-k", "2", "-g", "0.5"]], ids=["tron", "rbf"])
def test_probabilities_equal_the_programs(program, demo, tmp_path, options):
    X, y, X_test, y_test = demo
    model, out = tmp_path / "model.txt", tmp_path / "out.txt"
    subprocess.run([program, "train", "-q", "-b", "1", *options, "-p", "10,0.5,0.5", str(TRAIN), str(model)],
                   check=True)
    subprocess.run([program, "predict", "-q", "-b", "1", str(TEST), str(model), str(out)], check=True)
    lines = out.read_text().splitlines()
    assert lines[0] == "labels -1 1"
    want = np.array([[float(v) for v in line.split()[1:]] for line in lines[1:]])
    kernel = dict(solver="tron") if options[1] == "1" else dict(kernel="rbf", gamma=0.5)
    clf = QUELBClassifier(**DEMO_PARAMETERS, **kernel, probability=True).fit(X, y)
    assert clf.predict_proba(X_test).tobytes() == want.tobytes()


@parametrize_with_checks([
    QUELBClassifier(probability=True),
    QUELBClassifier(solver="tron", probability=True),
    QUELBClassifier(kernel="rbf", probability=True),
])
def test_sklearn_check_with_probability(estimator, check):
    check(estimator)


def test_readme_example_prints_what_it_shows(program, tmp_path):
    text = (ROOT / "README.md").read_text()
    section = text[text.index("\n## Probability estimates: "):]
    section = section[: section.index("\n## ", 1)]
    lines = re.search(r"```sh\n(.*?)```", section, re.S).group(1).splitlines()
    shown = re.search(r"the file begins\s*```text\n(.*?)```", section, re.S).group(1)
    (tmp_path / "demo").symlink_to(ROOT / "demo")
    (tmp_path / "build").mkdir()
    for line in lines:
        words = shlex.split(line)
        if words[0] == "head":
            assert "".join((tmp_path / words[2]).read_text().splitlines(True)[:4]) == shown
            continue
        subprocess.run([program, *words[1:]], cwd=tmp_path, check=True, capture_output=True)
