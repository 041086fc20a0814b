"""The module against the real core: function table, image calls, the render
with its outputs, cancel and many script threads."""

import ctypes
import os
import subprocess
import sys
import threading

import pytest

from conftest import (E_INVALIDARG, E_NOTIMPL, E_POINTER, INFO_HISTOGRAM, INFO_OUTPUT_BUFFER,
                      INFO_SELECT_OUTPUT_BUFFER, OUT_OF_MEMORY, PY_SET_HSL, PY_SET_POSTCROP_VIGNETTE, PY_SET_TONE,
                      PY_SET_VIGNETTE, PY_SET_WRINKLE_SELECTION, pattern)
import function_table

W, H = 64, 48
FLAG_KEYS = ("Output", "Histogram", "LVHistogram", "LvRGBHistogram", "TCHistogram", "TCRGBHistogram")


def prepare(rb, buffers, bridge, bpp=4, image_id=1, buffer_id=2, data=None):
    data = pattern(W, H, bpp) if data is None else data
    src = buffers.make(W, H, bpp, data)
    reg = buffers.make(W, H, bpp, data)
    assert rb.PyRetouchBridge_SetImage(bridge, image_id, src) == 0
    assert rb.PyRetouchBridge_RegisterImageRatio(bridge, image_id, buffer_id, {"ImageScale": 1.0}, reg) == 0
    assert rb.PyRetouchBridge_Image_ClearTask(bridge, image_id, buffer_id) == 0
    return src, reg, data


def render_one(rb, buffers, bridge, data, task, setting):
    """One render of a picture of 4-byte pixels with one task; answers the
    output's bytes."""
    src, reg, _ = prepare(rb, buffers, bridge, 4, data=data)
    assert rb.PyRetouchBridge_Image_PushTask(bridge, 1, 2, task, setting) == 0
    result = rb.PyRetouchBridge_Image_RunAllTask(bridge, 1, src, 2, reg, None, INFO_OUTPUT_BUFFER, W, H, 4)
    assert result["EditHResult"] == 0 and result["Output"] == 1
    out = rb.PyRetouchBridge_GetOutputBuffer(bridge)
    px = buffers.pixels(out)
    buffers.release(out, src, reg)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
    return px


@pytest.mark.parametrize("task", [PY_SET_VIGNETTE, PY_SET_POSTCROP_VIGNETTE])
def test_vignette_darkens_the_border_only(rb, buffers, bridge, task):
    grey = bytes([128, 128, 128, 255]) * (W * H)
    px = render_one(rb, buffers, bridge, grey, task, VIGNETTE[1])

    def at(x, y):
        return px[(y * W + x) * 4:(y * W + x) * 4 + 4]

    assert all(v < 110 for v in at(0, 0)[:3]), at(0, 0)
    assert all(abs(v - 128) <= 1 for v in at(W // 2, H // 2)[:3]), at(W // 2, H // 2)
    assert at(0, 0)[3] == 255


def linear(v):
    """An 8-bit sRGB value in linear light."""
    c = v / 255.0
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


@pytest.mark.parametrize("rgb", [(225, 245, 255), (250, 230, 200), (200, 60, 40), (40, 200, 120)])
def test_vignette_darkens_the_corners_of_coloured_pictures(rb, buffers, bridge, rgb):
    # Near-white and saturated pictures: the tone curve, taken on each
    # channel, darkens both corners well below the flat colour.
    flat = bytes((rgb[2], rgb[1], rgb[0], 255)) * (W * H)
    px = render_one(rb, buffers, bridge, flat, *VIGNETTE)
    before = [linear(v) for v in rgb]
    for x, y in ((0, 0), (W - 1, H - 1)):
        b, g, r = px[(y * W + x) * 4:(y * W + x) * 4 + 3]
        after = [linear(v) for v in (r, g, b)]
        assert max(after) < 0.8 * max(before), (x, y, (r, g, b))


def test_function_table_in_order(rb):
    names = [n for n in rb.__dict__ if callable(getattr(rb, n)) and not n.startswith("_")]
    ours = [n for n in names if n in set(function_table.FUNCTIONS)]
    assert ours == function_table.FUNCTIONS
    assert len(ours) == 70
    assert "delete_CHistogramDist" not in names


@pytest.mark.parametrize("bpp", [4, 8])
def test_identity_render(rb, buffers, bridge, bpp):
    src, reg, data = prepare(rb, buffers, bridge, bpp)
    # An all-zero tone task changes nothing.
    assert rb.PyRetouchBridge_Image_PushTask(bridge, 1, 2, PY_SET_TONE, {"Xpo": 0.0}) == 0
    result = rb.PyRetouchBridge_Image_RunAllTask(bridge, 1, src, 2, reg, None,
                                                 INFO_OUTPUT_BUFFER | INFO_HISTOGRAM, W, H, bpp)
    assert result == {"Output": 1, "Histogram": 1, "LVHistogram": 0, "LvRGBHistogram": 0,
                      "TCHistogram": 0, "TCRGBHistogram": 0, "EditHResult": 0}
    out = rb.PyRetouchBridge_GetOutputBuffer(bridge)
    assert (rb.IImageBuffer_GetWidth(out), rb.IImageBuffer_GetHeight(out),
            rb.IImageBuffer_GetBytesPerPixel(out)) == (W, H, bpp)
    assert buffers.pixels(out) == data
    hist = rb.PyRetouchBridge_GetOutputHistogram(bridge)
    record = rb.CHistogramDist_m_pHisdist_get(hist)
    assert record is not None
    total = ctypes.c_int.from_address(int(record) + 4 * 256 * 4).value
    assert total == W * H
    assert rb.CHistogramDist_Release(hist) == 0
    buffers.release(out, src, reg)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)


def test_output_references_and_getter_removal(rb, buffers, bridge):
    src, reg, data = prepare(rb, buffers, bridge)
    rb.PyRetouchBridge_Image_RunAllTask(bridge, 1, src, 2, reg, None, INFO_OUTPUT_BUFFER, W, H, 4)
    first = rb.PyRetouchBridge_GetOutputBuffer(bridge)
    again = rb.PyRetouchBridge_GetOutputBuffer(bridge)
    # One reference of the module's own and one per hand-out.
    assert rb.CQELImageBuffer_GetRefCount(first) == 3
    buffers.release(again)
    # A render without the output flag must not write into the last output:
    # the getter tasks of the earlier run are gone from the task list.
    buffers.fill(first, 0)
    result = rb.PyRetouchBridge_Image_RunAllTask(bridge, 1, src, 2, reg, None, INFO_HISTOGRAM, W, H, 4)
    assert result["EditHResult"] == 0 and result["Histogram"] == 1 and result["Output"] == 0
    assert buffers.pixels(first) == bytes(W * H * 4)
    # The next render's buffer replaces the module's; the script's stays.
    rb.PyRetouchBridge_Image_RunAllTask(bridge, 1, src, 2, reg, None, INFO_OUTPUT_BUFFER, W, H, 4)
    assert rb.CQELImageBuffer_GetRefCount(first) == 1
    assert buffers.pixels(first) == bytes(W * H * 4)
    second = rb.PyRetouchBridge_GetOutputBuffer(bridge)
    assert buffers.pixels(second) == data
    buffers.release(first, second, src, reg)


def render_once(rb, buffers, bridge, src, reg, tasks, bpp=4, mark_raw_type=0):
    """The output's pixels and raw-source type; `mark_raw_type` is then
    written into the output's raw-source record before it is given back."""
    assert rb.PyRetouchBridge_Image_ClearTask(bridge, 1, 2) == 0
    for kind, record in tasks:
        assert rb.PyRetouchBridge_Image_PushTask(bridge, 1, 2, kind, record) == 0
    result = rb.PyRetouchBridge_Image_RunAllTask(bridge, 1, src, 2, reg, None, INFO_OUTPUT_BUFFER, W, H, bpp)
    assert result["EditHResult"] == 0 and result["Output"] == 1
    out = rb.PyRetouchBridge_GetOutputBuffer(bridge)
    raw = rb.CQELImageBuffer_GetRawSrcInfo(out)
    made = (buffers.pixels(out), rb.RawSrcInfo_nRawSrcType_get(raw))
    if mark_raw_type:
        rb.RawSrcInfo_nRawSrcType_set(raw, mark_raw_type)
    buffers.release(out)
    return made


VIGNETTE = (PY_SET_VIGNETTE, {"VgnAmt": -80, "VgnMpt": 30, "VgnFtr": 40, "VgnRnd": 0})
BRIGHTER = (PY_SET_TONE, {"Xpo": 1.0, "Ctr": 30})


@pytest.mark.parametrize("bpp", [4, 8])
def test_render_after_a_released_output_is_a_fresh_render(rb, buffers, bridge, rb_fresh, bpp):
    # Once the script gives an output back, the next render of the same size
    # writes into it: what it makes must not depend on what was there.
    src, reg, _ = prepare(rb, buffers, bridge, bpp)
    firsts = [render_once(rb, buffers, bridge, src, reg, [BRIGHTER], bpp, mark_raw_type=3)]
    seconds = [render_once(rb, buffers, bridge, src, reg, [VIGNETTE], bpp, mark_raw_type=3),
               render_once(rb, buffers, bridge, src, reg, [], bpp)]
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
    fresh = []
    for tasks in ([VIGNETTE], []):
        other = rb_fresh()
        src2, reg2, _ = prepare(rb, buffers, other, bpp)
        fresh.append(render_once(rb, buffers, other, src2, reg2, tasks, bpp))
        buffers.release(src2, reg2)
    assert seconds == fresh and firsts[0] != fresh[0]
    buffers.release(src, reg)


def test_the_set_picture_registered_itself_renders_as_a_copy_does(rb, buffers, bridge, rb_fresh):
    src, reg, data = prepare(rb, buffers, bridge)
    expected = render_once(rb, buffers, bridge, src, reg, [BRIGHTER, VIGNETTE])
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
    buffers.release(src, reg)
    other = rb_fresh()
    pic = buffers.make(W, H, 4, data)
    assert rb.PyRetouchBridge_SetImage(other, 1, pic) == 0
    assert rb.PyRetouchBridge_RegisterImageRatio(other, 1, 2, {"ImageScale": 1.0}, pic) == 0
    assert render_once(rb, buffers, other, pic, pic, [BRIGHTER, VIGNETTE]) == expected
    assert buffers.pixels(pic) == data
    rb.PyRetouchBridge_ReleaseAllImage(other)
    buffers.release(pic)


def test_select_output_and_missing_output(rb, buffers, bridge):
    src, reg, data = prepare(rb, buffers, bridge)
    # No output buffer yet and none asked for: nothing runs.
    result = rb.PyRetouchBridge_Image_RunAllTask(bridge, 1, src, 2, reg, None, INFO_HISTOGRAM, W, H, 4)
    assert result == dict({k: 0 for k in FLAG_KEYS}, EditHResult=OUT_OF_MEMORY)
    result = rb.PyRetouchBridge_Image_RunAllTask(bridge, 1, src, 2, reg, (0, 0, W, H, 0.0),
                                                 INFO_OUTPUT_BUFFER | INFO_SELECT_OUTPUT_BUFFER, W, H, 4)
    assert result["Output"] == 1 and result["EditHResult"] == 0
    out = rb.PyRetouchBridge_GetOutputBuffer(bridge)
    assert rb.IImageBuffer_GetBytesPerPixel(out) == 3
    buffers.release(out, src, reg)


def test_image_calls_pass_the_core_code(rb, buffers, bridge):
    src, reg, _ = prepare(rb, buffers, bridge)
    # A second image under the same identifier is refused, and said so.
    assert rb.PyRetouchBridge_SetImage(bridge, 1, src) < 0
    assert rb.PyRetouchBridge_SetImage(bridge, 1, None) == E_POINTER
    assert rb.PyRetouchBridge_RegisterImageRatio(bridge, 1, 2, {}, None) == E_POINTER
    assert rb.PyRetouchBridge_RegisterImageRatio(bridge, 99, 2, {}, reg) < 0
    assert rb.PyRetouchBridge_UnregisterImageRatio(bridge, 99, 5) < 0
    assert rb.PyRetouchBridge_ReleaseImage(bridge, 99) < 0
    assert rb.PyRetouchBridge_ReleaseImage(bridge, 1) == 0
    buffers.release(src, reg)


def test_push_codes(rb, buffers, bridge):
    src, reg, _ = prepare(rb, buffers, bridge)
    assert rb.PyRetouchBridge_Image_PushTask(bridge, 1, 2, PY_SET_HSL, {}) == E_INVALIDARG
    assert rb.PyRetouchBridge_Image_PushTask(bridge, 1, 2, -4, {}) == E_INVALIDARG
    assert rb.PyRetouchBridge_Image_PushTask(bridge, 1, 2, PY_SET_WRINKLE_SELECTION, {}) == E_NOTIMPL
    # None has no keys: the record keeps its defaults.
    assert rb.PyRetouchBridge_Image_PushTask(bridge, 1, 2, PY_SET_TONE, None) == 0
    # A bad value is refused without a pending exception.
    assert rb.PyRetouchBridge_Image_PushTask(bridge, 1, 2, PY_SET_TONE, {"Rcv": 2 ** 40, "Xpo": "x"}) == 0
    buffers.release(src, reg)


def test_config_property(rb, bridge):
    assert rb.PyRetouchBridge_ConfigProperty(bridge, 1, 1) == 0
    assert rb.PyRetouchBridge_ConfigProperty(bridge, 5, 3) == 0
    assert rb.PyRetouchBridge_ConfigProperty(bridge, 7, 1) == 0
    assert rb.PyRetouchBridge_ConfigProperty(bridge, 4, {"OCLEnable": 0, "OCLPrefDev": 2}) == 0
    assert rb.PyRetouchBridge_ConfigProperty(bridge, 1, None) == 0


def test_records(rb):
    arr = rb.new_IntArray(3)
    for i in range(3):
        rb.IntArray___setitem__(arr, i, 10 * i - 7)
    assert [rb.IntArray___getitem__(arr, i) for i in range(3)] == [-7, 3, 13]
    with pytest.raises(OverflowError):
        rb.IntArray___setitem__(arr, 0, 2 ** 31)
    assert rb.IntArray___getitem__(arr, 0) == -7
    with pytest.raises(IndexError):
        rb.IntArray___getitem__(arr, 3)
    with pytest.raises(IndexError):
        rb.IntArray___setitem__(arr, 3, 1)
    assert rb.IntArray_frompointer(rb.IntArray_cast(arr)) is not None
    rb.delete_IntArray(arr)
    hist = rb.new_CHistogramDist()
    assert rb.CHistogramDist_AddRef(hist) == 2
    assert rb.CHistogramDist_Release(hist) == 1
    assert rb.CHistogramDist_Release(hist) == 0


def test_last_error_per_thread(rb, buffers, bridge):
    src, reg, _ = prepare(rb, buffers, bridge)
    # An output that cannot be made: width 0.
    result = rb.PyRetouchBridge_Image_RunAllTask(bridge, 1, src, 2, reg, None, INFO_OUTPUT_BUFFER, 0, 0, 4)
    assert result["EditHResult"] == OUT_OF_MEMORY
    assert rb.PyRetouchBridge_GetLastErrorHr(bridge) & 0xFFFFFFFF == OUT_OF_MEMORY
    other = []
    t = threading.Thread(target=lambda: other.append(rb.PyRetouchBridge_GetLastErrorHr(bridge)))
    t.start()
    t.join()
    assert other == [0]
    rb.PyRetouchBridge_Close(bridge)
    assert rb.PyRetouchBridge_GetLastErrorHr(bridge) == 0
    buffers.release(src, reg)


def test_cancel_from_second_thread(rb, buffers, bridge):
    size = 1024
    src = buffers.make(size, size, 8)
    reg = buffers.make(size, size, 8)
    assert rb.PyRetouchBridge_SetImage(bridge, 1, src) == 0
    assert rb.PyRetouchBridge_RegisterImageRatio(bridge, 1, 2, {}, reg) == 0
    results = []
    stop = threading.Event()

    def canceller():
        while not stop.is_set():
            rb.PyRetouchBridge_Image_CancelRunAllTask(bridge, 0, 0)

    t = threading.Thread(target=canceller)
    t.start()
    try:
        for _ in range(5):
            results.append(rb.PyRetouchBridge_Image_RunAllTask(bridge, 1, src, 2, reg, None, INFO_OUTPUT_BUFFER,
                                                               size, size, 8))
    finally:
        stop.set()
        t.join()
    # Every run ends with an answer; a cancelled one says so and hands out
    # no output of its own.
    for r in results:
        assert r["EditHResult"] == 0 or r["Output"] == 0
    out = rb.PyRetouchBridge_GetOutputBuffer(bridge)
    if out is not None:
        buffers.release(out)
    buffers.release(src, reg)


def test_many_script_threads(rb, buffers):
    def render(seed):
        obj = rb.new_PyRetouchBridge()
        try:
            data = bytes((i * seed) & 255 for i in range(W * H * 4))
            src = buffers.make(W, H, 4, data)
            reg = buffers.make(W, H, 4, data)
            rb.PyRetouchBridge_SetImage(obj, 1, src)
            rb.PyRetouchBridge_RegisterImageRatio(obj, 1, 2, {"ImageScale": 1.0}, reg)
            rb.PyRetouchBridge_Image_PushTask(obj, 1, 2, PY_SET_TONE, {})
            r = rb.PyRetouchBridge_Image_RunAllTask(obj, 1, src, 2, reg, None, INFO_OUTPUT_BUFFER, W, H, 4)
            out = rb.PyRetouchBridge_GetOutputBuffer(obj)
            got = buffers.pixels(out) if out is not None else None
            if out is not None:
                buffers.release(out)
            buffers.release(src, reg)
            return r["EditHResult"], got
        finally:
            rb.delete_PyRetouchBridge(obj)

    alone = {seed: render(seed) for seed in range(1, 9)}
    together = {}
    threads = [threading.Thread(target=lambda s=s: together.__setitem__(s, render(s))) for s in range(1, 9)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert together == alone
    assert all(code == 0 and got is not None for code, got in alone.values())


def test_no_core_library(app_copy, tmp_path):
    """Without the core every call still answers: codes, flags 0."""
    import shutil
    shutil.rmtree(app_copy / "Kernel" / "ImageRetouch")
    script = """
import sys
sys.path.insert(0, sys.argv[1])
import PyRetouchBridge, _PyRetouchBridge as rb
o = rb.new_PyRetouchBridge()
r = rb.PyRetouchBridge_Image_RunAllTask(o, 1, None, 2, None, None, 3, 8, 8, 4)
assert r == {"Output": 0, "Histogram": 0, "LVHistogram": 0, "LvRGBHistogram": 0,
             "TCHistogram": 0, "TCRGBHistogram": 0, "EditHResult": 0}, r
assert rb.PyRetouchBridge_SetImage(o, 1, None) == -2147467261
assert rb.PyRetouchBridge_Image_PushTask(o, 1, 2, 4, {}) == -2147467261
assert rb.PyRetouchBridge_Image_ClearTask(o, 1, 2) == -2147467261
assert rb.PyRetouchBridge_ConfigProperty(o, 1, 1) == -2147467261
assert rb.PyRetouchBridge_Image_CancelRunAllTask(o, 1, 2) == 0
assert rb.PyRetouchBridge_Image_IsEffectModified(o, None, None, 0, None, None, 0) is False
assert rb.PyRetouchBridge_Detect_AutoTone(o, 1, 2) is None
assert rb.PyRetouchBridge_GetOutputBuffer(o) is None
h = rb.PyRetouchBridge_GetOutputHistogram(o)
assert rb.CHistogramDist_Release(h) == 0
assert rb.PyRetouchBridge_Uninitialize(o) == 0 and rb.PyRetouchBridge_Uninitialize(o) == 0
rb.delete_PyRetouchBridge(o)
print("ok")
"""
    proc = subprocess.run([sys.executable, "-c", script, str(app_copy / "Modules")], cwd=str(tmp_path),
                          capture_output=True, text=True, timeout=60, env=dict(os.environ))
    assert proc.returncode == 0, proc.stdout + proc.stderr
    assert "ok" in proc.stdout
    assert "Null Pointer : m_pImageRetouch" in proc.stdout


LAYOUT_W, LAYOUT_H = 96, 72


def render_layout(rb, buffers, bridge, src, reg, flags, bpp):
    result = rb.PyRetouchBridge_Image_RunAllTask(bridge, 1, src, 2, reg, None, flags, LAYOUT_W, LAYOUT_H, bpp)
    assert result["EditHResult"] == 0 and result["Output"] == 1, result
    out = rb.PyRetouchBridge_GetOutputBuffer(bridge)
    shape = (rb.IImageBuffer_GetWidth(out), rb.IImageBuffer_GetHeight(out), rb.IImageBuffer_GetBytesPerPixel(out))
    pixels = buffers.pixels(out)
    buffers.release(out)
    return shape, pixels


@pytest.mark.parametrize("opencl", [0, 1])
def test_every_output_layout_renders_repeatedly_and_on_the_device(rb, buffers, rb_fresh, opencl):
    """Three-, four- and eight-byte outputs and the selected RGB24 one, three
    renders each with every output given back, with OpenCL off and on: the
    8-bit ones hold the source's bytes, the 16-bit one repeats itself and
    matches the host render."""
    data = pattern(LAYOUT_W, LAYOUT_H, 4)
    rgb = bytes(b for i, b in enumerate(data) if i % 4 != 3)
    layouts = [(INFO_OUTPUT_BUFFER, 4, data), (INFO_OUTPUT_BUFFER, 3, rgb),
               (INFO_OUTPUT_BUFFER | INFO_SELECT_OUTPUT_BUFFER, 4, rgb), (INFO_OUTPUT_BUFFER, 8, None)]
    wide = {}
    for device in sorted({0, opencl}):
        bridge = rb_fresh()
        assert rb.PyRetouchBridge_ConfigProperty(bridge, 4, {"OCLEnable": device, "OCLPrefDev": 0xFFFFFFFF}) == 0
        src, reg = buffers.make(LAYOUT_W, LAYOUT_H, 4, data), buffers.make(LAYOUT_W, LAYOUT_H, 4, data)
        assert rb.PyRetouchBridge_SetImage(bridge, 1, src) == 0
        assert rb.PyRetouchBridge_RegisterImageRatio(bridge, 1, 2, {"ImageScale": 1.0}, reg) == 0
        assert rb.PyRetouchBridge_Image_PushTask(bridge, 1, 2, PY_SET_TONE, {"Xpo": 0.0}) == 0
        for flags, bpp, expected in layouts:
            shapes, outputs = set(), set()
            for _ in range(3):
                shape, pixels = render_layout(rb, buffers, bridge, src, reg, flags, bpp)
                shapes.add(shape)
                outputs.add(pixels)
            out_bpp = 3 if flags & INFO_SELECT_OUTPUT_BUFFER else bpp
            assert shapes == {(LAYOUT_W, LAYOUT_H, out_bpp)}
            assert len(outputs) == 1
            if expected is not None:
                assert outputs.pop() == expected, (flags, bpp)
            else:
                wide[device] = outputs.pop()
        rb.PyRetouchBridge_ReleaseAllImage(bridge)
        buffers.release(src, reg)
    if 1 in wide:
        host = memoryview(wide[0]).cast("H")
        dev = memoryview(wide[1]).cast("H")
        assert max(abs(a - b) for a, b in zip(host, dev)) <= 257


def test_an_output_size_without_a_format_is_refused(rb, buffers, bridge):
    src, reg, _ = prepare(rb, buffers, bridge)
    for bpp in (1, 2, 6):
        result = rb.PyRetouchBridge_Image_RunAllTask(bridge, 1, src, 2, reg, None, INFO_OUTPUT_BUFFER, W, H, bpp)
        assert result == dict({k: 0 for k in FLAG_KEYS}, EditHResult=E_INVALIDARG & 0xFFFFFFFF)
    buffers.release(src, reg)


INFO_TONE_CURVE_TAT_MAP = 32


def test_tone_curve_map_answers_the_weights_of_a_rendered_pixel(rb, buffers, bridge, capfd):
    # A grey picture: the middle value and the three channels weigh alike.
    grey = bytes([100, 100, 100, 255]) * (W * H)
    src, reg, _ = prepare(rb, buffers, bridge, data=grey)
    # No map yet, and an image the core does not hold: each refusal is
    # printed and the query answers its record as it went to the core.
    capfd.readouterr()
    assert rb.PyRetouchBridge_Query_ToneTATMapInfo(bridge, 1, 2, 5, 5) == (0.0, 0.0, 0.0, 0.0)
    assert rb.PyRetouchBridge_Query_TATMapInfo(bridge, 9, 2, 5, 5) == {
        "TATMapWeight1": 0.0, "TATMapWeight2": 0.0, "TATMapHueColor1": -1, "TATMapHueColor2": -1}
    printed = capfd.readouterr().out
    for call in ("Query_ToneTATMapInfo(lImageID, lBufferID, x, y, sPixelInfo)",
                 "Query_TATMapInfo(lImageID, lBufferID, x, y, sPixelInfo)"):
        assert "[Assert] m_pImageRetouch->" + call + " , Error! hr=" in printed, printed
    result = rb.PyRetouchBridge_Image_RunAllTask(bridge, 1, src, 2, reg, None,
                                                 INFO_OUTPUT_BUFFER | INFO_TONE_CURVE_TAT_MAP, W, H, 4)
    assert result["EditHResult"] == 0
    weights = rb.PyRetouchBridge_Query_ToneTATMapInfo(bridge, 1, 2, 5, 5)
    assert weights is not None and len(weights) == 4
    assert 0.0 < weights[0] < 1.0 and max(weights) - min(weights) < 1e-9, weights
    out = rb.PyRetouchBridge_GetOutputBuffer(bridge)
    buffers.release(out, src, reg)
