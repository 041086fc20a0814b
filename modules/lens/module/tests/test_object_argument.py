"""None, another class's object and a deleted object as the object of the
lens module's functions."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
from object_argument import Objects, object_cases  # noqa: E402

CASES = object_cases("_PyLensBridge", [
    Objects("PyLensBridge", "m.new_PyLensBridge()",
            ("PyLensBridge_QueryLensProfile('/x.xml', 1.0, 2.0, 3.0)", "PyLensBridge_SetCameraProfileFolder('/x')",
             "PyLensBridge_QueryCameraProfileModes('a', 'b', 2)",
             "PyLensBridge_QueryCameraProfileParam('a', 'b', 'c', 2)")),
])


@pytest.mark.parametrize("case", CASES, ids=str)
def test_bad_object_argument(case, app_dir):
    case.check(app_dir)
