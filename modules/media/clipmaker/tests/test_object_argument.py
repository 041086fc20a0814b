"""None, another class's object and a deleted object as the object of the
clip maker's functions."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
from object_argument import Objects, object_cases  # noqa: E402

CASES = object_cases("_PyClipMaker", [
    Objects("PyClipMaker", "m.new_PyClipMaker()",
            ("PyClipMaker_Play()", "PyClipMaker_Seek(1.0)", "PyClipMaker_GetDuration()",
             "PyClipMaker_OpenFile('/x.avi', 0, 0, 0)", "PyClipMaker_SetMarkPos(1.0, 2.0)",
             "PyClipMaker_getVolume()", "PyClipMaker_drawShapeRect(1, 2, 3, 4)")),
])


@pytest.mark.parametrize("case", CASES, ids=str)
def test_bad_object_argument(case, app_dir):
    case.check(app_dir)
