"""None, another class's object and a deleted object as the object of the
shell module's Copier functions."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
from object_argument import Objects, object_cases  # noqa: E402

CASES = object_cases("_PyShellAction", [
    Objects("Copier", "m.new_Copier()", ("Copier_Copy('/a', '/b')", "Copier_SetCallback(None)")),
])


@pytest.mark.parametrize("case", CASES, ids=str)
def test_bad_object_argument(case, app_dir):
    case.check(app_dir)
