"""Sizes a script chooses for the buffers of the buffer script interface:
those whose bytes overflow, or exceed the machine's memory, are refused
before anything is asked for (False, the buffer left empty); an animation of
2^31 - 1 slots costs no more than the frames put in. Each row in its own
interpreter, its growth bounded and, under the address sanitizer, no single
allocation over 1 GB (tests/harness/bad_calls.py)."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
from bad_calls import BadCall, machine_bytes  # noqa: E402

# Rows whose pixel block alone (bytes per pixel x (w x h + 8)) is past the
# machine's memory, and a zero-wide one whose row table (8 bytes a row) is.
TALL = min(2**32 - 1, machine_bytes() // (65535 * 8) + 2)
ROWS_PAST_MEMORY = 8 * (2**32 - 1) > machine_bytes()

SETUP = """
b = m.new_CQELImageBuffer()
g = m.new_CQELGifBuffer()
"""
SIZE = "(m.IImageBuffer_GetWidth(b), m.IImageBuffer_GetHeight(b), m.CQELImageBuffer_GetData(b) is None)"

CASES = [
    ("image-bytes-overflow", f"(m.CQELImageBuffer_Allocate(b, 2**32 - 1, 2**32 - 1, 8), {SIZE})",
     (False, (0, 0, True))),
    ("image-past-memory", f"(m.CQELImageBuffer_Allocate(b, 65535, {TALL}, 8), {SIZE})", (False, (0, 0, True))),
    ("image-file-mapping-past-memory", f"(m.CQELImageBuffer_FileMappingAllocate(b, 65535, {TALL}, 8), {SIZE})",
     (False, (0, 0, True))),
    ("image-after-a-refusal", f"(m.CQELImageBuffer_Allocate(b, 16, 8), m.CQELImageBuffer_Allocate(b, 65535, {TALL}, 8),"
     f" {SIZE})", (True, False, (0, 0, True))),
    ("gif-2**31-1-slots", "(m.CQELGifBuffer_InitBufferList(g, 2**31 - 1), m.CQELImageBuffer_Allocate(b, 4, 4),"
     " m.CQELGifBuffer_SetBufferList(g, 2**31 - 2, b), m.CQELGifBuffer_SetBufferList(g, 2**31 - 1, b),"
     " m.IImageBuffer_GetWidth(g))", (True, True, True, False, 4)),
    ("gif-slots-after-release", "(m.CQELGifBuffer_InitBufferList(g, 2**31 - 1), m.CQELGifBuffer_ReleaseBufferList(g),"
     " m.CQELGifBuffer_InitBufferList(g, 2**31 - 1))", (True, True, True)),
]
if ROWS_PAST_MEMORY:
    CASES.append(("image-row-table-past-memory", f"(m.CQELImageBuffer_Allocate(b, 0, 2**32 - 1, 1), {SIZE})",
                  (False, (0, 0, True))))
ROWS = [BadCall(label, SETUP, call, f"returned {answer!r}") for label, call, answer in CASES]


@pytest.mark.parametrize("row", ROWS, ids=str)
def test_bad_size(row, app_dir):
    row.check(app_dir, "_PyLevelCache")
