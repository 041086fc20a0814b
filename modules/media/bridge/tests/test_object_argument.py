"""None, another class's object and a deleted object as the object of the
media bridge's reader functions."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
from object_argument import Objects, object_cases  # noqa: E402

CASES = object_cases("_PyMediaBridge", [
    Objects("CSourceReader", "m.new_CSourceReader()",
            ("CSourceReader_initWithURL('/x.wav')", "CSourceReader_close()", "CSourceReader_startReading()",
             "CSourceReader_cancelReading()", "CSourceReader_copyNextSampleBuffer()", "CSourceReader_duration()")),
])


@pytest.mark.parametrize("case", CASES, ids=str)
def test_bad_object_argument(case, app_dir):
    case.check(app_dir)
