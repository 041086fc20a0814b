"""The setting-record modules for the script tests."""

import importlib
import os
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
for _var, _sub in (("VX_TEST_MODULES_DIR", ""), ("VX_APP_DIR", "Modules")):
    _dir = os.environ.get(_var)
    if _dir and os.path.join(_dir, _sub) not in sys.path:
        sys.path.insert(0, os.path.join(_dir, _sub))


@pytest.fixture(scope="session")
def st():
    """The records' script classes."""
    return importlib.import_module("PySharedTypes")


@pytest.fixture(scope="session")
def flat(st):
    """The records' flat functions."""
    return importlib.import_module("_PySharedTypes")


@pytest.fixture(scope="session")
def probe(st):
    """Records made natively by a second module, and element access."""
    return importlib.import_module("PySettingProbe")


@pytest.fixture
def make(st, probe):
    def make(name):
        cls = getattr(st, name)
        if hasattr(importlib.import_module("_PySharedTypes"), "new_" + name):
            return cls()
        return getattr(probe, "Probe_New_" + name)()
    return make
