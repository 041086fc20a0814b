"""None, another class's object and a deleted object as the object of the
drawing module's functions."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
from object_argument import Objects, object_cases  # noqa: E402

CASES = object_cases("_PyDrawBridge", [
    Objects("PyDrawBridge", "m.new_PyDrawBridge()",
            ("PyDrawBridge_InitBuffer(4, 4, False)", "PyDrawBridge_GetBuffer()",
             "PyDrawBridge_DrawArrow(0, 0, 4, (255, 0, 0, 0))", "PyDrawBridge_MaskHitTest(b'', 1, 1, 0, 0)")),
])


@pytest.mark.parametrize("case", CASES, ids=str)
def test_bad_object_argument(case, app_dir):
    case.check(app_dir)
