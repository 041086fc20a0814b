"""None, another class's object and a deleted object as the object of the
buffer modules' functions: the allocator holder, the buffer utility and the
buffers themselves (counted: a delete gives the script's reference back)."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
from object_argument import BUFFER_NONE, Objects, object_cases  # noqa: E402

CASES = object_cases("_PyBufferBridge", [
    Objects("PyBufferBridge", "m.new_PyBufferBridge()"),
]) + object_cases("_PyQelBufferUtility", [
    Objects("PyQelBufferUtility", "m.new_PyQelBufferUtility()", ("PyQelBufferUtility_GetLastErrorHr",)),
    Objects("CQELImageBuffer", "m.new_CQELImageBuffer()",
            ("CQELImageBuffer_GetRefCount", ("IImageBuffer_GetWidth", "IImageBuffer *"))),
    Objects("VxPixelInfo", "m.new_VxPixelInfo()", ("VxPixelInfo_nRed_get",)),
], **BUFFER_NONE)


@pytest.mark.parametrize("case", CASES, ids=str)
def test_bad_object_argument(case, app_dir):
    case.check(app_dir)
