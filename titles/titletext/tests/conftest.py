"""Fixtures of the title text module's tests: the staged module, imported
after the codec module (which registers the shared buffer class)."""

import os
import sys

import pytest

# The shared script helpers (image_buffer).
sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))


@pytest.fixture(scope="module")
def tt(app_dir):
    sys.path.insert(0, os.path.join(app_dir, "Modules"))
    import _PyCodecBridge  # noqa: F401
    import _PyJexTitleText
    return _PyJexTitleText


@pytest.fixture
def title(tt):
    obj = tt.new_JexTitleText()
    yield obj
    tt.delete_JexTitleText(obj)
