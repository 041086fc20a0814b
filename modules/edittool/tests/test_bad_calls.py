"""Calls a careless script can make on the edit tool module: refused, never
a crash. Each row in its own interpreter, its growth bounded
(tests/harness/bad_calls.py)."""

import math
import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
from bad_calls import BadCall, machine_bytes  # noqa: E402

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

# The same merge made again by the script's own HandleMutiFrameHDR, once
# the worker's has ended: the buffer callable then runs `inside` on the
# script's thread, within that call.
HDR_HANDLE = CALLABLE_HELPERS + """
import _PyCodecBridge as cb
obj = m.new_PyEditToolkit()
frame = cb.new_CQELImageBuffer()
cb.CQELImageBuffer_Allocate(frame, 32, 24, 6)
seen, armed = [], []
def buffer(i):
    if armed:
        seen.append({inside})
    return m.MHDR_SetMutiFrameHDRImageBuffer(obj, frame, i, 0.01, 4.0, 100) == 0
m.MHDR_InitMutiFrameHDR(obj, lambda i: (32, 24), buffer, "/tmp")
m.MHDR_StartMutiFrameHDR(obj, 3)
m.MHDR_GetMutiFrameHDRProductionSize(obj)
armed.append(1)
m.MHDR_HandleMutiFrameHDR(obj)
"""

ROWS += [
    # The object ended from a callable that its call on the same thread
    # runs: refused (the end would wait for that call), the object kept.
    BadCall("hdr-delete-from-the-callable-of-its-own-handle",
            HDR_HANDLE.format(inside="attempt(lambda: m.delete_PyEditToolkit(obj))"),
            "set(seen)", "returned {'RuntimeError: Busy with a call on another thread'}"),
    BadCall("hdr-uninitialize-from-the-callable-of-its-own-handle",
            HDR_HANDLE.format(inside="m.PyEditToolkit_Uninitialize(obj)"),
            "set(seen)", f"returned {{{E_FAIL}}}"),
]

# The face-swap tool over the staged engine, a session of two 64 x 48 shots
# analysed. The production's request for the base image waits in its
# buffer callable until `go`; meanwhile the script cancels it and starts
# another. The script thread keeps the interpreter lock (no switch interval)
# until a call gives it up, so the helper that sets `go` runs only then.
FACESWAP_RESTART = """
import sys, threading
import _PyCodecBridge as cb
sys.setswitchinterval(1000)
states, changed = [], threading.Condition()
def on_state(code):
    with changed:
        states.append(code)
        changed.notify_all()
def ended(count):
    with changed:
        return changed.wait_for(lambda: len(states) >= count, 60)
kit = m.new_PyEditToolkit()
entered, go, ready = threading.Event(), threading.Event(), threading.Event()
producing = False
def buffer(path, stride):
    frame = cb.new_CQELImageBuffer()
    cb.CQELImageBuffer_Allocate(frame, 64, 48, 3)
    m.FaceSwapWrapper_SetFaceSwapImageBuffer(kit, frame, path, stride)
    cb.IImageBuffer_Release(frame)
    if producing:
        entered.set()
        go.wait(60)
    return True
threading.Thread(target=lambda: (ready.wait(), go.set()), daemon=True).start()
m.FaceSwapWrapper_InitialFaceSwap(kit, lambda path: (64, 48), buffer, on_state)
m.FaceSwapWrapper_AddFaceSwapImage(kit, ["a", "b"], 2, 64)
m.FaceSwapWrapper_StartFaceSwapAnalyze(kit)
ended(1)
def finished(answer):
    # The engine's threads are joined before the interpreter ends: one still
    # calling back while it finalises is stopped holding what it made.
    m.delete_PyEditToolkit(kit)
    return answer
def restart():
    global producing
    producing = True
    first = m.FaceSwapWrapper_StartFaceSwapProduction(kit, 0)
    entered.wait(60)
    m.FaceSwapWrapper_CancelFaceSwapProduction(kit)
    ready.set()
    second = m.FaceSwapWrapper_StartFaceSwapProduction(kit, 0)
    go.set()
    # Once the cancelled run reported its end, a start goes through.
    third = m.FaceSwapWrapper_StartFaceSwapProduction(kit, 0) if ended(2) else None
    result = m.FaceSwapWrapper_GetFaceSwapProductionResult(kit) if ended(3) else None
    if result is not None:
        cb.IImageBuffer_Release(result)
    return finished((first, second, third, result is not None))
"""

# The same tool's auto-swap preview asked for again at once, shots of
# 1024 x 768: the engine may still be filling the first preview (the second
# ask is then busy and frees nothing), or has reported its end; after the
# end a new ask goes through.
FACESWAP_AUTOSWAP = FACESWAP_RESTART.replace("64, 48", "1024, 768").replace("2, 64)", "2, 1024)") + """
def again():
    first = m.FaceSwapWrapper_GetAutoFaceSwapImage(kit, 0)
    second = m.FaceSwapWrapper_GetAutoFaceSwapImage(kit, 0)
    sys.setswitchinterval(0.005)
    ended(2)
    third = m.FaceSwapWrapper_GetAutoFaceSwapImage(kit, 0)
    ended(3)
    return finished((first, second in (0, %d), third))
"""

# The panorama tool over the staged engine stitching two frames whose size
# callable answers `size`: a size that is no image, or whose bytes exceed
# the machine, is a failed request; the buffer callable is never asked.
PANORAMA_SIZE = """
import threading
came, asked = threading.Event(), []
kit = m.new_PyEditToolkit()
m.PanoramaWrapper_InitializePanorama(kit, lambda path: {size}, lambda path: asked.append(path),
                                     lambda name: came.set())
m.PanoramaWrapper_StartProdoctionStitch(kit, ["a.png", "b.png"])
came.wait(60)
"""
BEYOND_MEMORY = max(100000, math.isqrt(machine_bytes() // 3) + 1)

ROWS += [
    # A start while the cancelled production still writes its buffer: busy.
    BadCall("faceswap-start-after-cancel-while-running", FACESWAP_RESTART, "restart()",
            f"returned (0, {E_FAIL}, 0, True)"),
    # An auto-swap asked for while the last one fills its preview: busy.
    BadCall("faceswap-autoswap-asked-again-at-once", FACESWAP_AUTOSWAP % E_FAIL, "again()",
            "returned (0, True, 0)"),
] + [
    BadCall(f"panorama-frame-size-{label}", PANORAMA_SIZE.format(size=size),
            "(asked, m.PanoramaWrapper_GetNumberOfPanorama(kit))", "returned ([], 0)")
    for label, size in [("beyond-memory", (BEYOND_MEMORY, BEYOND_MEMORY)), ("zero-width", (0, 5)),
                        ("negative-height", (5, -1)), ("bytes-overflow", (2**31 - 1, 2**31 - 1))]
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
