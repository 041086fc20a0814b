"""None, another class's object and a deleted object as the object of the
retouch module's functions."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
from object_argument import BUFFER_NONE, Objects, object_cases  # noqa: E402

CASES = object_cases("_PyRetouchBridge", [
    Objects("PyRetouchBridge", "m.new_PyRetouchBridge()", ("PyRetouchBridge_GetLastErrorHr", "PyRetouchBridge_Close")),
    Objects("IntArray", "m.new_IntArray(4)", ("IntArray_cast", "IntArray___getitem__(0)")),
], **BUFFER_NONE)


@pytest.mark.parametrize("case", CASES, ids=str)
def test_bad_object_argument(case, app_dir):
    case.check(app_dir)
