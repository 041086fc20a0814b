"""None, another class's object and a deleted object as argument 1 of the
colour module's functions, argument 1 checked before the others (None as a
buffer module's, as the buffer script interface refuses it)."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
from object_argument import BUFFER_NONE, Objects, object_cases  # noqa: E402

CASES = object_cases("_PyColorBridge", [
    Objects("PyColorManager", "m.new_PyColorManager(False)",
            ("PyColorManager_Uninitialize", "PyColorManager_CreateBuiltInColorProfileContext({})",
             "PyColorManager_ApplyPixelColorTransform(1, 2, 3, 0, 0)", "PyColorManager_ConfigOpenCLCapability(False)")),
    Objects("mapObj", "m.new_mapObj()", ("mapObj_mapInt_get", "mapObj_mapString_get")),
], **BUFFER_NONE)


@pytest.mark.parametrize("case", CASES, ids=str)
def test_bad_object_argument(case, app_dir):
    case.check(app_dir)
