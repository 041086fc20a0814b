"""None, another class's object and a deleted object as the object of the
system probe's functions."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
from object_argument import BUFFER_NONE, Objects, object_cases  # noqa: E402

CASES = object_cases("_PySystemProbe", [
    Objects("PySystemProbe", "m.new_PySystemProbe()",
            ("PySystemProbe_GetAvailableDiskSpaceMB('/')", "PySystemProbe_StopParseFolderThread()",
             "PySystemProbe_SupportOpenCL()", "PySystemProbe_m_bParseRunning_get()")),
], **BUFFER_NONE)


@pytest.mark.parametrize("case", CASES, ids=str)
def test_bad_object_argument(case, app_dir):
    case.check(app_dir)
