"""Fixtures of the catalogue module tests: the module, the probe module that
queues native tasks on a store, one store per test and a catalogue path in a
temporary folder."""

import os
import sys
import time

import pytest

if os.environ.get("VX_TEST_MODULES_DIR"):
    sys.path.insert(0, os.environ["VX_TEST_MODULES_DIR"])


@pytest.fixture(scope="session")
def cs(app_dir):
    import _PyCatalogStore
    return _PyCatalogStore


@pytest.fixture(scope="session")
def probe(cs):
    import _PyCatalogProbe
    return _PyCatalogProbe


@pytest.fixture
def store(cs):
    obj = cs.new_PyCatalogStore(4)
    yield obj
    cs.delete_PyCatalogStore(obj)


@pytest.fixture
def db_path(tmp_path):
    return str(tmp_path / "Catalog.db")


def native_threads(expected=None):
    """Threads of this process, the catalogue's workers included. A joined
    thread leaves the process's list a moment after the join: with an
    expected count, waits for it (up to ten seconds on a loaded machine)."""
    deadline = time.monotonic() + 10.0
    while True:
        count = len(os.listdir("/proc/self/task"))
        if expected is None or count == expected or time.monotonic() > deadline:
            return count
        time.sleep(0.005)
