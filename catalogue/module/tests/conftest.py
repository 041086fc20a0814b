"""Fixtures of the catalogue module tests: the module, the probe module that
queues native tasks on a store, one store per test and a catalogue path in a
temporary folder."""

import os
import sys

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


def native_threads():
    """Threads of this process, the catalogue's workers included."""
    return len(os.listdir("/proc/self/task"))
