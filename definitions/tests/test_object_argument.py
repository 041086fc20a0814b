"""None, another class's object and a deleted object as the record of the
shared definitions module's functions. A set given None stores nothing and
a view owns nothing: its delete frees nothing (the records' own tests)."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
from object_argument import Objects, object_cases  # noqa: E402

CASES = object_cases("_PySharedTypes", [
    Objects("BaseMaskInfo", "m.new_BaseMaskInfo()", ("BaseMaskInfo_InfoType_get",)),
    Objects("PointD", "m.new_PointD(3, 4)", ("PointD_x_get",)),
], other="m.new_RectD()")


@pytest.mark.parametrize("case", CASES, ids=str)
def test_bad_object_argument(case, app_dir):
    case.check(app_dir)
