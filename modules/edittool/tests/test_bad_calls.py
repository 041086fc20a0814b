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

# The HDR tool merging 32 x 24 frames through the staged engine, whose
# buffer callable runs `inside` on the tool's worker; its answers kept in
# `seen`; the script makes no call on the tool until the first one came.
# Asking for the production size waits for the worker's action.
HDR_CALLBACK = """
import threading
import _PyCodecBridge as cb
came = threading.Event()
obj = m.new_PyEditToolkit()
frame = cb.new_CQELImageBuffer()
cb.CQELImageBuffer_Allocate(frame, 32, 24, 6)
seen = []
def buffer(i):
    seen.append({inside})
    came.set()
    return m.MHDR_SetMutiFrameHDRImageBuffer(obj, frame, i, 0.01, 4.0, 100) == 0
m.MHDR_InitMutiFrameHDR(obj, lambda i: (32, 24), buffer, "/tmp")
if m.MHDR_StartMutiFrameHDR(obj, {count}) == 0 and {count} <= 3:
    came.wait(60)
m.MHDR_GetMutiFrameHDRProductionSize(obj)
"""
E_FAIL = -0x7FFFFFF8

ROWS += [
    # A start or an uninitialise from the worker's own callable: the busy answer.
    BadCall("hdr-start-from-its-callable", HDR_CALLBACK.format(inside="m.MHDR_StartMutiFrameHDR(obj, 3)", count=3),
            "set(seen)", f"returned {{{E_FAIL}}}"),
    BadCall("hdr-uninitialize-from-its-callable",
            HDR_CALLBACK.format(inside="m.PyEditToolkit_Uninitialize(obj)", count=3),
            "set(seen)", f"returned {{{E_FAIL}}}"),
    # A frame count the engine refuses names no frames: no flag per count asked.
    BadCall("hdr-refused-frame-count-valid-images", HDR_CALLBACK.format(inside="0", count=2**31 - 1),
            "m.MHDR_GetMutiFrameHDRValidImage(obj)", "returned None"),
]


@pytest.mark.parametrize("row", ROWS, ids=str)
def test_bad_call(row, app_dir):
    row.check(app_dir, "_PyEditToolkit")
