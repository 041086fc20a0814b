"""None, another class's object and a deleted object as the object of the
codec and level-cache modules' functions."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
from object_argument import BUFFER_NONE, Objects, object_cases  # noqa: E402

CASES = object_cases("_PyCodecBridge", [
    Objects("PyCodecBridge", "m.new_PyCodecBridge()", ("PyCodecBridge_GetLastErrorHr", "PyCodecBridge_Open")),
    Objects("TLSErrorCode", "m.new_TLSErrorCode()", ("TLSErrorCode_hr_get",)),
], **BUFFER_NONE) + object_cases("_PyLevelCache", [
    Objects("PyLevelCache", "m.new_PyLevelCache()", ("PyLevelCache_GetLastErrorHr", "PyLevelCache_CloseFile")),
], **BUFFER_NONE)


@pytest.mark.parametrize("case", CASES, ids=str)
def test_bad_object_argument(case, app_dir):
    case.check(app_dir)
