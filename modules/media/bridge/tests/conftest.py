"""The staged media bridge module for its script tests."""

import pytest


@pytest.fixture(scope="session")
def mb(app_dir):
    import PyMediaBridge  # noqa: F401  (registers the proxy classes)
    import _PyMediaBridge
    return _PyMediaBridge
