"""Fixtures of the edit tool module tests: the module from the staged tree."""

import pytest


@pytest.fixture(scope="session")
def et(app_dir):
    import _PyEditToolkit
    return _PyEditToolkit
