"""Buffer sizes a script asks the template object for: one whose bytes
overflow or exceed the machine's memory is refused before the allocator is
asked (None, no exception), and a small one still comes cleared. Each row in
its own interpreter, its growth bounded (tests/harness/bad_calls.py)."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
from bad_calls import BadCall, machine_bytes  # noqa: E402

# Rows of 65535 pixels of four bytes, as many as take the block past memory.
TALL = min(2**32 - 1, machine_bytes() // (65535 * 4) + 2)
SETUP = "t = m.new_Qel_JexTemplate()"

ROWS = [
    BadCall("bytes-overflow", SETUP, "m.Qel_JexTemplate_CreateBuffer(t, 2**32 - 1, 2**32 - 1)", "returned None"),
    BadCall("past-memory", SETUP, f"m.Qel_JexTemplate_CreateBuffer(t, 65535, {TALL})", "returned None"),
    BadCall("small", SETUP + "\nb = m.Qel_JexTemplate_CreateBuffer(t, 8, 4)",
            "(m.Qel_JexTemplate_GetBufferSize(t, b), m.Qel_JexTemplate_ReleaseBuffer(t, b))", "returned ((8, 4), None)"),
]


@pytest.mark.parametrize("row", ROWS, ids=str)
def test_bad_size(row, app_dir):
    row.check(app_dir, "_PyJexTemplate", proxies=("_PyCodecBridge",))
