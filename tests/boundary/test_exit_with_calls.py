"""The interpreter exits while a daemon thread is inside a long call of a
module (a thread that loops on the call, so that one is most often under
way; where exactly the exit meets it does not change the answer). The exit
is the interpreter's own: status 0, the script's own output, and no
terminate, fatal interpreter error or sanitizer report. Each case runs in
an interpreter of its own. The interpreter abandons a daemon thread's
frames at exit, and with them what they hold: the leak checker, where
there is one, is left out of the children."""

import os
import subprocess
import sys
import textwrap

import pytest

# A buffer utility and make(w, h, bpp): a fresh buffer of one colour.
BUFFER = """
import _PyQelBufferUtility as u
maker = u.new_PyQelBufferUtility()
def make(w, h, bpp):
    b = u.PyQelBufferUtility_GetEmptyBuffer(maker, w, h, bpp)
    u.PyQelBufferUtility_SetBufferColor(maker, b, 255, 10, 20, 30)
    return b
"""

# name: (setup, the long call). The setup defines obj (and what the call
# takes); the call runs again and again on a daemon thread.
CASES = {
    "buffer utility": (BUFFER + """
obj, b = maker, make(4000, 3000, 4)
def mirror():
    mirrored = u.PyQelBufferUtility_Mirror(obj, b, 1)
    if mirrored is not None:
        u.IImageBuffer_Release(mirrored)
""", "mirror()"),
    "codec": (BUFFER + """
import _PyCodecBridge as m
obj, b = m.new_PyCodecBridge(), make(3000, 2000, 4)
def encode():
    e = m.PyCodecBridge_EncodeToBuffer(obj, b, 5, {})
    if e is not None:
        m.IEncodeBuffer_Release(e)
""", "encode()"),
    "selection kit": (BUFFER + """
import ctypes
import _PySelectionKit as m
obj, b = m.new_PySelectionKit(), make(4000, 3000, 1)
ctypes.memset(int(u.CQELImageBuffer_GetData(b)) + 4000 * 100, 255, 4000 * 1000)
""", "m.PySelectionKit_Selection_MaskToPoint(obj, b, True)"),
    "colour": (BUFFER + """
import _PyColorBridge as m
obj = m.new_PyColorManager(False)
prophoto = m.PyColorManager_CreateBuiltInColorProfileContext(obj, {b"nColorSpaceType": 2})
b, d = make(2000, 1500, 8), make(2000, 1500, 8)
""", "m.PyColorManager_ApplyColorTransformEx(obj, b, d, prophoto)"),
    "drawing": (BUFFER + """
import _PyDrawBridge as m
obj = m.new_PyDrawBridge()
m.PyDrawBridge_InitBuffer(obj, 3000, 2000, True)
m.PyDrawBridge_SetIrregularLineStyle(obj, True, (255, 0, 0, 0), True)
b = make(3000, 2000, 1)
region = (0, 0, 3000, 2000, 0.0)
""", "m.PyDrawBridge_UpdateSelectionMask(obj, b, 1.0, region, region, 0, 0, 3000, 2000, False)"),
    "retouch render": (BUFFER + """
import _PyRetouchBridge as m
obj = m.new_PyRetouchBridge()
src, reg = make(2000, 1500, 4), make(2000, 1500, 4)
m.PyRetouchBridge_SetImage(obj, 1, src)
m.PyRetouchBridge_RegisterImageRatio(obj, 1, 2, {"ImageScale": 1.0}, reg)
def render():
    m.PyRetouchBridge_Image_PushTask(obj, 1, 2, 12, {"Clr": 100})  # clarity
    m.PyRetouchBridge_Image_RunAllTask(obj, 1, src, 2, reg, None, 1, 2000, 1500, 4)
""", "render()"),
    # The merge runs on the tool's own thread, which the exit does not stop:
    # the engine's allocators and memos it uses outlive the exit's
    # destructors. The long call polls the merge, and starts the next.
    "edit tools' HDR merge": ("""
import array, ctypes, tempfile
import _PyCodecBridge as cb
import _PyEditToolkit as m
W, H = 720, 480
def frame(scale):
    row = lambda y: [min(65535, int(((x * 7 + y * 3) % 512 + 16) * 60 * scale)) for x in range(W) for _ in range(3)]
    data = b"".join(array.array("H", row(y)).tobytes() for y in range(H))
    b = cb.new_CQELImageBuffer()
    b.disown()
    assert cb.CQELImageBuffer_Allocate(b, W, H, 6)
    ctypes.memmove(int(cb.CQELImageBuffer_GetData(b)), data, len(data))
    return b
frames = [frame(s) for s in (0.5, 1, 2)]
EXPOSURE = (1 / 200, 1 / 100, 1 / 50)
obj = m.new_PyEditToolkit()
folder = tempfile.mkdtemp()
def size(i):
    return (W, H)
def buffer(i):
    return m.MHDR_SetMutiFrameHDRImageBuffer(obj, frames[i], i, EXPOSURE[i], 4.0, 100) == 0
def merge():
    m.MHDR_InitMutiFrameHDR(obj, size, buffer, folder)
    m.MHDR_StartMutiFrameHDR(obj, 3)
    while m.MHDR_QueryMutiFrameHDRProgress(obj)[1] < 100:
        time.sleep(0.005)
    m.MHDR_ReleaseMutiFrameHDR(obj)
""", "merge()"),
    # The store's calls wait for its workers; the exit ends the store (its
    # workers joined) while they are queued.
    "catalogue": ("""
import tempfile
import _PyCatalogStore as m
obj = m.new_PyCatalogStore(2, True)
m.PyCatalogStore_CreateDB(obj, tempfile.mkdtemp() + "/Src.db")
""", "m.PyCatalogStore_CleanDBFreeSpace(obj), m.PyCatalogStore_AsyncSync(obj)"),
    "probe walk on the caller's thread": ("""
import tempfile
import _PySystemProbe as m
root = tempfile.mkdtemp()
for i in range(40):
    for j in range(40):
        os.makedirs(f"{root}/{i}/{j}")
obj = m.new_PySystemProbe()
seen = []
m.PySystemProbe_SetSystemProbeCallback(obj, lambda *event: seen.append(sum(range(200))))
""", "m.PySystemProbe_ParseFolder(obj, root)"),
}
CASES["probe walk on its own thread"] = (CASES["probe walk on the caller's thread"][0],
                                         "m.PySystemProbe_ParseFolderList(obj, root)")
# The walk's callable still runs script code when the exit's wait is over:
# the interpreter ends the thread from within it.
CASES["probe walk on the caller's thread, its callable outlasting the exit's wait"] = (
    CASES["probe walk on the caller's thread"][0].replace(
        "lambda *event: seen.append(sum(range(200)))",
        "lambda *event: seen.append([time.sleep(0.001) for _ in range(4000)])"),
    "m.PySystemProbe_ParseFolder(obj, root)")

CHILD = """
import os, sys, threading, time
sys.path.insert(0, {modules!r})
{setup}
started = threading.Event()
def calls():
    while True:
        started.set()
        {call}
threading.Thread(target=calls, daemon=True).start()
started.wait()
time.sleep(0.2)
print("the main thread ends", flush=True)
"""

FAULTS = ("terminate", "Fatal Python error", "Sanitizer", "runtime error:", "Segmentation fault")


@pytest.mark.parametrize("case", sorted(CASES))
def test_exit_with_a_call_in_flight(app_dir, case):
    setup, call = CASES[case]
    script = CHILD.format(modules=os.path.join(app_dir, "Modules"), setup=textwrap.dedent(setup), call=call)
    env = dict(os.environ)
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120, env=env)
    assert done.returncode == 0, done.stderr[-4000:]
    assert done.stdout.splitlines()[-1:] == ["the main thread ends"], done.stdout[-2000:]
    faults = [line for line in done.stderr.splitlines() if any(f in line for f in FAULTS)]
    assert not faults, done.stderr[-4000:]


def test_the_exit_destroys_no_static_under_a_call_still_away(app_dir):
    # The call outlasts the exit's waits: the process ends with the exit's
    # status and output, the module's static never destroyed under it.
    script = f"""
import os, sys, threading, time
sys.path.insert(0, {os.environ["VX_TEST_MODULES_DIR"]!r})
import _PyCallsProbe as p
threading.Thread(target=p.CallsProbe_ReadStatic, args=(60.0,), daemon=True).start()
while not p.CallsProbe_StaticRead():
    time.sleep(0.001)
print("the main thread ends")
sys.exit(5)
"""
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert (done.returncode, done.stdout, done.stderr) == (5, "the main thread ends\n", "")
