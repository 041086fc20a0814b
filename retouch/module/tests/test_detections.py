"""Automatic settings from the scripts: the estimates the core makes on a
registered picture come back as the panels' dictionaries, and a detection
the core cannot run answers None."""

import os
import subprocess
import sys
import threading

import pytest

W, H = 32, 24
PY_SET_CROPROTATE = 7


def registered(rb, buffers, bridge, data):
    src = buffers.make(W, H, 4, data)
    reg = buffers.make(W, H, 4, data)
    assert rb.PyRetouchBridge_SetImage(bridge, 1, src) == 0
    assert rb.PyRetouchBridge_RegisterImageRatio(bridge, 1, 2, {"ImageScale": 1.0}, reg) == 0
    return src, reg


def grey(level):
    return bytes([level, level, level, 255]) * (W * H)


def test_auto_white_balance_of_a_grey_stays_in_the_sliders_range(rb, buffers, bridge):
    src, reg = registered(rb, buffers, bridge, grey(128))
    for white_point in ((5000, 0), (6500, 10)):
        answer = rb.PyRetouchBridge_Detect_AutoWB(bridge, 1, 2, *white_point)
        assert isinstance(answer, dict) and set(answer) == {"Tmp", "Tnt"}, answer
        assert 2000 <= answer["Tmp"] <= 50000 and -300 <= answer["Tnt"] <= 300, answer
    buffers.release(src, reg)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)


def test_auto_tone_brightens_a_dark_picture(rb, buffers, bridge):
    data = bytes(v for i in range(W * H) for v in (20 + i % 17, 24 + i % 13, 22 + i % 11, 255))
    src, reg = registered(rb, buffers, bridge, data)
    answer = rb.PyRetouchBridge_Detect_AutoTone(bridge, 1, 2)
    assert isinstance(answer, dict) and len(answer) == 7, answer
    assert answer["Xpo"] > 0, answer
    buffers.release(src, reg)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)


def test_auto_denoise_through_the_staged_engine_answers_both_panels(rb, buffers, bridge):
    src, reg = registered(rb, buffers, bridge, grey(90))
    answer = rb.PyRetouchBridge_Detect_AutoDenoise(bridge, 1, 2)
    assert isinstance(answer, dict) and set(answer) == {10, 11}, answer
    assert set(answer[10]) == {"LNsAmnt", "LNsCtr", "LNsDtl"} and set(answer[11]) == {"CNsAmt", "CNsDtl"}, answer
    buffers.release(src, reg)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)


def child_head(fill):
    """A child interpreter's start: the module imported from argv[1] and
    image 1 set with its level 2, both W x H of bytes `fill`."""
    return f"""
import ctypes, sys
sys.path.insert(0, sys.argv[1])
import PyRetouchBridge, _PyRetouchBridge as rb
W, H = {W}, {H}
def make():
    buf = rb.new_CQELImageBuffer()
    buf.disown()
    assert rb.CQELImageBuffer_Allocate(buf, W, H, 4)
    ctypes.memset(int(rb.CQELImageBuffer_GetData(buf)), {fill}, W * H * 4)
    return buf
o = rb.new_PyRetouchBridge()
src, reg = make(), make()
assert rb.PyRetouchBridge_SetImage(o, 1, src) == 0
assert rb.PyRetouchBridge_RegisterImageRatio(o, 1, 2, {{"ImageScale": 1.0}}, reg) == 0
"""


def test_auto_denoise_without_an_engine_answers_none(app_copy, tmp_path):
    """On a copy of the tree without the version-5 engine file."""
    (app_copy / "Kernel" / "ImageRetouch" / "Ambrel5.so").unlink()
    script = child_head(90) + f"""
answer = rb.PyRetouchBridge_Detect_AutoDenoise(o, 1, 2)
assert answer is None, answer
rb.IImageBuffer_Release(src)
rb.IImageBuffer_Release(reg)
rb.PyRetouchBridge_ReleaseAllImage(o)
rb.PyRetouchBridge_Close(o)
rb.delete_PyRetouchBridge(o)
print("ok")
"""
    proc = subprocess.run([sys.executable, "-c", script, str(app_copy / "Modules")], cwd=str(tmp_path),
                          capture_output=True, text=True, timeout=120, env=dict(os.environ))
    assert proc.returncode == 0, proc.stdout + proc.stderr
    assert "ok" in proc.stdout


def test_detections_and_pushes_trace_their_entry_and_end_in_the_debug_log(app_dir, tmp_path):
    """With the module's debug switch on, in a child interpreter."""
    script = child_head(128) + f"""
assert isinstance(rb.PyRetouchBridge_Detect_AutoWB(o, 1, 2), dict)
assert isinstance(rb.PyRetouchBridge_GetWhitePointValue(o, 0.95, 1.0, 1.09), dict)
assert rb.PyRetouchBridge_Image_PushTask(o, 1, 2, 4, {{"Xpo": 0.5}}) == 0
rb.IImageBuffer_Release(src)
rb.IImageBuffer_Release(reg)
rb.PyRetouchBridge_ReleaseAllImage(o)
rb.PyRetouchBridge_Close(o)
rb.delete_PyRetouchBridge(o)
print("ok")
"""
    proc = subprocess.run([sys.executable, "-c", script, os.path.join(app_dir, "Modules")], cwd=str(tmp_path),
                          capture_output=True, text=True, timeout=120,
                          env=dict(os.environ, QEL_PyRetouchBridge="1"))
    assert proc.returncode == 0 and "ok" in proc.stdout, proc.stdout + proc.stderr
    log = proc.stdout + proc.stderr
    for method in ("Detect_AutoWB", "GetWhitePointValue",
                   "HRESULT PyRetouchBridge::Image_PushTask(long, long, long, PyObject *)"):
        entry = log.find(f"FUNCTION : {method}() entry")
        end = log.find(f"FUNCTION : {method}() end")
        assert 0 <= entry < end, (method, log)


def test_clone_heal_proposes_a_source_near_the_spot(rb, buffers, bridge):
    data = bytes(v for i in range(W * H) for v in ((i * 37) % 251, (i * 53) % 241, (i * 11) % 239, 255))
    src, reg = registered(rb, buffers, bridge, data)
    answer = rb.PyRetouchBridge_Detect_CloneHeal(bridge, 1, 2, 16, 12, 2)
    assert isinstance(answer, dict), answer
    assert answer["DstXY"] == (16, 12) and answer["SptRds"] == 2, answer
    sx, sy = answer["SrcXY"]
    assert (sx, sy) != (16, 12) and 0 <= sx < W and 0 <= sy < H, answer
    buffers.release(src, reg)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)


def test_clone_heal_inside_a_crop_searches_the_cropped_picture(rb, buffers, bridge):
    data = bytes(v for i in range(W * H) for v in ((i * 37) % 251, (i * 53) % 241, (i * 11) % 239, 255))
    src, reg = registered(rb, buffers, bridge, data)
    left, top, cw, ch = 4, 3, 24, 18
    crop = {"CrpRct": (left, top, cw, ch), "RtAgl": 0.0}
    assert rb.PyRetouchBridge_Image_PushTask(bridge, 1, 2, PY_SET_CROPROTATE, crop) == 0
    answer = rb.PyRetouchBridge_Detect_CloneHeal(bridge, 1, 2, 16, 12, 2)
    assert isinstance(answer, dict), answer
    # The same search on the picture cropped beforehand, moved by the corner.
    cropped = b"".join(data[((top + y) * W + left) * 4:((top + y) * W + left + cw) * 4] for y in range(ch))
    csrc, creg = buffers.make(cw, ch, 4, cropped), buffers.make(cw, ch, 4, cropped)
    assert rb.PyRetouchBridge_SetImage(bridge, 3, csrc) == 0
    assert rb.PyRetouchBridge_RegisterImageRatio(bridge, 3, 4, {"ImageScale": 1.0}, creg) == 0
    plain = rb.PyRetouchBridge_Detect_CloneHeal(bridge, 3, 4, 16 - left, 12 - top, 2)
    assert isinstance(plain, dict) and plain["SrcXY"] != (16 - left, 12 - top), plain
    assert answer["SrcXY"] == (plain["SrcXY"][0] + left, plain["SrcXY"][1] + top), (answer, plain)
    assert answer["DstXY"] == (16, 12) and answer["SptRds"] == 2, answer
    buffers.release(src, reg, csrc, creg)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)


def refs(rb, buf):
    """The buffer's reference count."""
    count = rb.IImageBuffer_AddRef(buf)
    rb.IImageBuffer_Release(buf)
    return count - 1


def test_the_sources_outlive_the_scripts_references(rb, buffers, bridge):
    # The core reads both sources by address after the calls that gave
    # them; the script lets its references go and the detection still reads
    # the same pixels.
    src, reg = registered(rb, buffers, bridge, grey(128))
    answer = rb.PyRetouchBridge_Detect_AutoWB(bridge, 1, 2, 5000, 0)
    assert (refs(rb, src), refs(rb, reg)) == (2, 2)
    buffers.release(src, reg)
    assert rb.PyRetouchBridge_Detect_AutoWB(bridge, 1, 2, 5000, 0) == answer
    assert rb.PyRetouchBridge_ReleaseAllImage(bridge) == 0


def test_a_source_let_go_while_another_call_runs_is_held_until_it_ends(rb, buffers, bridge):
    # A call of another thread may still read an image the core let go: the
    # source is released once no call runs. The other call is a registration
    # held inside the object: it reads its dictionary (a key there tells
    # when), then waits for a buffer whose lock this thread holds.
    sys.path.insert(0, os.environ["VX_TEST_MODULES_DIR"])
    import _PyBufferScriptProbe as probe
    src, reg = registered(rb, buffers, bridge, grey(128))
    second, held = buffers.make(W, H, 4, grey(60)), buffers.make(W, H, 4, grey(9))
    assert rb.PyRetouchBridge_SetImage(bridge, 2, second) == 0
    cells = (probe.new_voidpp(), probe.new_uintp(), probe.new_uintp())
    assert probe.IImageBuffer_Lock(held, *cells)
    entered = threading.Event()

    class Inside:
        def __hash__(self):
            return hash("ImageScale")

        def __eq__(self, other):
            entered.set()
            return False

    answers = []
    worker = threading.Thread(
        target=lambda: answers.append(rb.PyRetouchBridge_RegisterImageRatio(bridge, 2, 3, {Inside(): 0}, held)))
    worker.start()
    try:
        assert entered.wait(30)
        assert rb.PyRetouchBridge_ReleaseImage(bridge, 1) == 0
        assert (refs(rb, src), refs(rb, reg)) == (2, 2)
    finally:
        probe.IImageBuffer_Unlock(held)
        worker.join()
    assert answers == [0]
    assert (refs(rb, src), refs(rb, reg), refs(rb, held)) == (1, 1, 2)
    assert rb.PyRetouchBridge_ReleaseAllImage(bridge) == 0
    assert refs(rb, held) == 1
    probe.delete_voidpp(cells[0])
    for cell in cells[1:]:
        probe.delete_uintp(cell)
    buffers.release(src, reg, second, held)


def let_go_by_delete(rb, bridge):
    rb.delete_PyRetouchBridge(bridge)


@pytest.mark.parametrize("let_go, held", [
    (lambda rb, o: rb.PyRetouchBridge_UnregisterImageRatio(o, 1, 2), (2, 1)),
    (lambda rb, o: rb.PyRetouchBridge_ReleaseImage(o, 1), (1, 1)),
    (lambda rb, o: rb.PyRetouchBridge_ReleaseAllImage(o), (1, 1)),
    (lambda rb, o: rb.PyRetouchBridge_Uninitialize(o), (1, 1)),
    (let_go_by_delete, (1, 1)),
], ids=["unregister", "release", "release all", "uninitialize", "delete"])
def test_a_source_is_held_until_the_core_lets_it_go(rb, buffers, let_go, held):
    o = rb.new_PyRetouchBridge()
    src, reg = registered(rb, buffers, o, grey(128))
    # A refused image or ratio (the numbers taken) holds nothing.
    other = buffers.make(W, H, 4, grey(10))
    assert rb.PyRetouchBridge_SetImage(o, 1, other) < 0
    assert rb.PyRetouchBridge_RegisterImageRatio(o, 1, 2, {"ImageScale": 1.0}, other) < 0
    assert refs(rb, other) == 1
    let_go(rb, o)
    assert (refs(rb, src), refs(rb, reg)) == held
    if let_go is not let_go_by_delete:
        rb.delete_PyRetouchBridge(o)
    assert (refs(rb, src), refs(rb, reg)) == (1, 1)
    buffers.release(src, reg, other)
