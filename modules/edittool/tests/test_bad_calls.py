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

# Set-up of the rows whose callables call the tool (a template for
# str.format): attempt(call) answers the call's result, or the exception it
# raised as "Class: message".
CALLABLE_HELPERS = """
import threading
def attempt(call):
    try:
        return call()
    except Exception as error:
        return f"{{type(error).__name__}}: {{error}}"
"""

# The HDR tool merging 32 x 24 frames through the staged engine, whose
# buffer callable runs `inside` on the tool's worker; its answers kept in
# `seen`; the script makes no call on the tool until the first one came.
# Asking for the production size waits for the worker's action.
HDR_CALLBACK = CALLABLE_HELPERS + """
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

# The face-swap tool over the staged engine with two images of 32 x 24 whose
# pixels the script does not give, its analysis asking for them on the
# engine's thread: the buffer callable runs `buffer` and the state callable
# `state`, their answers kept in `in_buffer` and `in_state`. The script
# waits for the analysis to end and then releases the engine itself.
FACE_SWAP_CALLBACK = CALLABLE_HELPERS + """
done = threading.Event()
obj = m.new_PyEditToolkit()
in_buffer, in_state = [], []
def buffer(path, stride):
    in_buffer.append({buffer})
    return False
def state(code):
    in_state.append({state})
    done.set()
m.FaceSwapWrapper_InitialFaceSwap(obj, lambda path: (32, 24), buffer, state)
m.FaceSwapWrapper_AddFaceSwapImage(obj, ["a.jpg", "b.jpg"], 2, 512)
m.FaceSwapWrapper_StartFaceSwapAnalyze(obj)
done.wait(60)
m.FaceSwapWrapper_ReleaseFaceSwap(obj)
"""
BUSY = "Busy with a call on another thread"

ROWS += [
    # The object deleted from a callable its own worker or engine runs: the
    # delete is refused and the object goes on serving the call.
    BadCall("hdr-delete-from-its-callable",
            HDR_CALLBACK.format(inside="attempt(lambda: m.delete_PyEditToolkit(obj))", count=3),
            "set(seen)", f"returned {{'RuntimeError: {BUSY}'}}"),
    BadCall("faceswap-delete-from-its-state-callable",
            FACE_SWAP_CALLBACK.format(buffer="0", state="attempt(lambda: m.delete_PyEditToolkit(obj))"),
            "in_state", f"returned ['RuntimeError: {BUSY}']"),
    # A release of the face-swap engine, or of everything, from a callable
    # the engine runs: the busy answer, the engine left to end its call.
    BadCall("faceswap-release-from-its-buffer-callable",
            FACE_SWAP_CALLBACK.format(buffer="m.FaceSwapWrapper_ReleaseFaceSwap(obj)", state="0"),
            "set(in_buffer)", f"returned {{{E_FAIL}}}"),
    BadCall("faceswap-release-from-its-state-callable",
            FACE_SWAP_CALLBACK.format(buffer="0", state="m.FaceSwapWrapper_ReleaseFaceSwap(obj)"),
            "in_state", f"returned [{E_FAIL}]"),
    BadCall("faceswap-uninitialize-from-its-state-callable",
            FACE_SWAP_CALLBACK.format(buffer="0", state="m.PyEditToolkit_Uninitialize(obj)"),
            "in_state", f"returned [{E_FAIL}]"),
]


@pytest.mark.parametrize("row", ROWS, ids=str)
def test_bad_call(row, app_dir):
    row.check(app_dir, "_PyEditToolkit")
