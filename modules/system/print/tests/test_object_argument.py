"""None, another class's object and a deleted object as the object of the
print job's functions and of the list classes'."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
from object_argument import Objects, object_cases  # noqa: E402

CASES = object_cases("_PyPrintJob", [
    Objects("PyPrinter", "m.new_PyPrinter()",
            ("PyPrinter_SetResolution(600)", "PyPrinter_GetPaperNameList()", "PyPrinter_QueryProperty({})")),
    Objects("PaperInfoList", "m.new_PaperInfoList()",
            (("PaperInfoList___len__()", "std::vector< PAPERINFO > const *"),),
            type_text="std::vector< PAPERINFO > *"),
])


@pytest.mark.parametrize("case", CASES, ids=str)
def test_bad_object_argument(case, app_dir):
    case.check(app_dir)
