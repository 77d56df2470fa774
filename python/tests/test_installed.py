"""The tests run against the installed package, not the source folder."""

import pathlib

import quelb
from quelb import _core

SOURCE = pathlib.Path(__file__).resolve().parents[1] / "quelb"


def test_package_is_the_installed_one():
    assert pathlib.Path(quelb.__file__).resolve().parent != SOURCE.resolve()
    assert pathlib.Path(_core.__file__).resolve().parent == pathlib.Path(quelb.__file__).resolve().parent
