"""Calls a careless script can make on the selection module: refused or
answered, never a crash or undefined arithmetic. Each row in its own
interpreter, its growth bounded (tests/harness/bad_calls.py)."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
from bad_calls import BadCall  # noqa: E402

# A kit whose magnetic lasso traces a 64 x 64 photo from (5, 5).
LASSO = """
import _PyCodecBridge as cb
o = m.new_PySelectionKit()
m.PySelectionKit_Open(o)
photo = cb.new_CQELImageBuffer()
cb.CQELImageBuffer_Allocate(photo, 64, 64, 4)
m.PySelectionKit_MagLasso_Initialize(o, photo, [])
m.PySelectionKit_MagLasso_StartSelection(o, 5, 5, True)
"""

ROWS = [
    BadCall("swiginit-pointer-object-then-list", "", "m.PySelectionKit_swiginit(m.new_PySelectionKit(), [])",
            "TypeError: Attempt to append a non SwigPyObject"),
    # The pointer leaps between opposite corners of the 32-bit plane.
    BadCall("maglasso-positions-far-apart", LASSO,
            "m.PySelectionKit_MagLasso_MouseMove(o, [(0, 0), (2**31 - 1, 2**31 - 1), (-2**31, 5)], 4, 1.0)",
            "returned 0"),
]


@pytest.mark.parametrize("row", ROWS, ids=str)
def test_bad_call(row, app_dir):
    row.check(app_dir, "_PySelectionKit", proxies=("_PyCodecBridge",))
