"""Calls a careless script can make on the edit tool module: refused, never
a crash. Each row in its own interpreter, its growth bounded
(tests/harness/bad_calls.py)."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
from bad_calls import BadCall  # noqa: E402

ROWS = [
    BadCall("swiginit-pointer-object-then-list", "", "m.AmbrelLoader_swiginit(m.new_AmbrelLoader(), [])",
            "TypeError: Attempt to append a non SwigPyObject"),
    BadCall("swiginit-pointer-object-then-none", "", "m.CloneWrapper_swiginit(m.new_CloneWrapper(), None)",
            "TypeError: Attempt to append a non SwigPyObject"),
]


@pytest.mark.parametrize("row", ROWS, ids=str)
def test_bad_call(row, app_dir):
    row.check(app_dir, "_PyEditToolkit")
