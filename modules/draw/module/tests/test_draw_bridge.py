"""The drawing module over the staged plug-in: forwarding, argument errors,
colours, tone-curve sampling, selection requests, the outline hit test,
image loading, and a tree without the plug-in."""

import os
import shutil
import struct
import subprocess
import sys
import textwrap
import threading
import zlib

import pytest

E_FAIL = -2147483640
E_POINTER = -2147467261
E_INVALIDARG = -2147024809
S_OK, S_FALSE = 0, 1


@pytest.fixture(scope="session")
def db(app_dir):
    import PyDrawBridge  # noqa: F401  (registers the proxy class)
    import _PyDrawBridge
    return _PyDrawBridge


@pytest.fixture
def bridge(db):
    obj = db.new_PyDrawBridge()
    yield obj
    db.delete_PyDrawBridge(obj)


def pixel(data, width, x, y):
    """(B, G, R, A) of a surface pixel."""
    return tuple(data[(y * width + x) * 4:(y * width + x) * 4 + 4])


def test_surface_and_forwarding(db, bridge):
    assert db.PyDrawBridge_InitBuffer(bridge, 20, 10, True) == S_OK
    assert db.PyDrawBridge_GetBuffer(bridge) == bytes(800)
    assert len(db.PyDrawBridge_GetBoundaryBuffer(bridge)) == 1280
    assert db.PyDrawBridge_InitBuffer(bridge, 20, 10, False, False) == S_OK
    assert db.PyDrawBridge_GetBoundaryBuffer(bridge) is None
    assert db.PyDrawBridge_InitBuffer(bridge, 0, 10, False) == S_OK
    assert db.PyDrawBridge_GetBuffer(bridge) == b""
    assert db.PyDrawBridge_InitBuffer(bridge, -1, 10, False) == E_FAIL
    assert db.PyDrawBridge_GetBuffer(bridge) is None
    assert db.PyDrawBridge_InitBuffer(bridge, 64, 64, False) == S_OK
    assert db.PyDrawBridge_DrawRedEyeCursor(bridge, 0, 0, 40, 40) == S_FALSE
    assert pixel(db.PyDrawBridge_GetBuffer(bridge), 64, 20, 20) == (0, 0, 255, 255)
    assert db.PyDrawBridge_CleanDrawGraph(bridge) == S_FALSE
    assert db.PyDrawBridge_GetBuffer(bridge) == bytes(64 * 64 * 4)
    assert db.PyDrawBridge_AddIrregularLineBGImgShift(bridge) == S_OK
    assert db.PyDrawBridge_DrawBrushCursor(bridge, 5, 5, 30, 0, 10, 10, 10, 0, None) == S_FALSE
    assert db.PyDrawBridge_DrawBrushCursor(bridge, 5, 5, 30, 0, 10, 10, 10, 0, "/none.png", 3) == -2147467263
    assert db.PyDrawBridge_ReleaseBuffer(bridge) == S_OK
    assert db.PyDrawBridge_Uninitialize(bridge) == 0
    assert db.PyDrawBridge_InitBuffer(bridge, 20, 10, False) == E_FAIL
    assert db.PyDrawBridge_GetBuffer(bridge) is None


def test_argument_errors(db, bridge):
    with pytest.raises(TypeError, match=r"in method 'PyDrawBridge_InitBuffer', argument 3 of type 'int'"):
        db.PyDrawBridge_InitBuffer(bridge, 1, "x", False)
    with pytest.raises(OverflowError, match=r"argument 2 of type 'int'"):
        db.PyDrawBridge_InitBuffer(bridge, 2 ** 31, 1, False)
    with pytest.raises(NotImplementedError) as raised:
        db.PyDrawBridge_DrawBrushCursor(bridge, 1, 2)
    text = str(raised.value)
    assert text.startswith("Wrong number of arguments for overloaded function 'PyDrawBridge_DrawBrushCursor'.")
    assert "DrawBrushCursor(int,int,int,int,int,int,int,int,WCHAR *,int)" in text
    assert "DrawBrushCursor(int,int,int,int,int,int,int,int,WCHAR *)" in text


def test_colours(db, bridge):
    assert db.PyDrawBridge_InitBuffer(bridge, 20, 20, False) == S_OK
    # Packed (255, 1, 2, 3): opaque, red 1, green 2, blue 3.
    assert db.PyDrawBridge_DrawArrow(bridge, 0, 0, 10, (255, 1, 2, 3)) == S_FALSE
    assert pixel(db.PyDrawBridge_GetBuffer(bridge), 20, 5, 5) == (3, 2, 1, 255)
    assert db.PyDrawBridge_DrawArrow(bridge, 0, 0, 10, None) == E_POINTER
    assert db.PyDrawBridge_DrawArrow(bridge, 0, 0, 10, (1, 2, 3)) == E_INVALIDARG
    assert db.PyDrawBridge_DrawSpotRemovalEllipse(bridge, 0.0, 0.0, 10.0, 10.0, None, 1, True, True) == E_POINTER
    # Bytes are the low 8 bits: alpha 263 is 7.
    assert db.PyDrawBridge_SetToneCurveColor(bridge, (256 + 7, 0, 0, 0)) == S_OK
    assert db.PyDrawBridge_SetToneCurveColor(bridge, None) == E_POINTER
    assert db.PyDrawBridge_SetHistogramColor(bridge, (255, 0, 0, 255), None) == E_POINTER
    assert db.PyDrawBridge_SetHistogramColor(bridge, (255, 0, 0, 255), (0, 0, 0, 0)) == S_OK
    assert db.PyDrawBridge_SetIrregularLineStyle(bridge, True, None, False) == E_POINTER
    assert db.PyDrawBridge_SetHistigramColorComponent(bridge, 1) == S_OK
    assert db.PyDrawBridge_SetRedEyeColorComponent(bridge, 0x3F) == S_OK


def test_tone_curve_sampling(db, bridge):
    assert db.PyDrawBridge_InitBuffer(bridge, 520, 110, False) == S_OK
    line = {i: i for i in range(256)}
    assert db.PyDrawBridge_DrawToneCurve(bridge, line, line, line, False, 510, 100) == S_FALSE
    data = db.PyDrawBridge_GetBuffer(bridge)
    # The curve ends at x 510 near y 0 (value 255) and starts near y 99.
    assert any(pixel(data, 520, 509, y)[3] for y in range(0, 4))
    assert any(pixel(data, 520, 1, y)[3] for y in range(97, 102))
    assert db.PyDrawBridge_DrawToneCurve(bridge, None, line, line, False, 510, 100) == E_INVALIDARG
    assert db.PyDrawBridge_DrawToneCurve(bridge, line, line, [], False, 510, 100) == E_INVALIDARG
    # Keys missing on a later call keep the earlier points.
    assert db.PyDrawBridge_DrawToneCurve(bridge, {}, {}, {}, False, 510, 100) == S_FALSE
    assert db.PyDrawBridge_GetBuffer(bridge) == data


def test_irregular_line_and_mask_border(db, bridge):
    from PyQelBufferUtility import PyQelBufferUtility
    assert db.PyDrawBridge_InitBuffer(bridge, 16, 12, True) == S_OK
    assert db.PyDrawBridge_SetIrregularLineStyle(bridge, False, (255, 0, 128, 255), False) == S_OK
    assert db.PyDrawBridge_UpdateIrregularLine(bridge, [(x, 5, 0) for x in range(16)], False, 1.0) == S_OK
    assert pixel(db.PyDrawBridge_GetBuffer(bridge), 16, 3, 5) == (0xFF, 0x80, 0x00, 0xFF)
    assert db.PyDrawBridge_UpdateIrregularLine(bridge, [], False, 1.0) == E_FAIL
    assert db.PyDrawBridge_UpdateIrregularLine(bridge, [(1, 2)], False, 1.0) == E_INVALIDARG
    assert db.PyDrawBridge_UpdateIrregularLine(bridge, [(1, 1, 0), (9, 9, 0)], True, 1.0, 1.0) == S_OK

    utility = PyQelBufferUtility()
    mask = utility.GetEmptyBuffer(16, 12, 1)
    wide = utility.GetEmptyBuffer(16, 12, 4)
    assert db.PyDrawBridge_CleanDrawGraph(bridge) == S_FALSE
    region = (0, 0, 16, 12, 0.0)
    # Refused requests draw nothing.
    assert db.PyDrawBridge_UpdateSelectionMask(bridge, wide, 1.0, region, region, 0, 0, 16, 12) is None
    assert db.PyDrawBridge_UpdateSelectionMask(bridge, mask, 1.0, region, region, 0, 0, 0, 12) is None
    assert db.PyDrawBridge_UpdateSelectionMask(bridge, mask, 1.0, region, (0, 0, 0, 12, 0.0), 0, 0, 16, 12) is None
    assert db.PyDrawBridge_UpdateSelectionMask(bridge, mask, 1.0, region, (0, 0, 16), 0, 0, 16, 12) is None
    assert db.PyDrawBridge_GetBuffer(bridge) == bytes(16 * 12 * 4)
    # An empty mask inverted: the frame of the surface.
    assert db.PyDrawBridge_SetIrregularLineStyle(bridge, True, (255, 0, 0, 0), True) == S_OK
    assert db.PyDrawBridge_UpdateSelectionMask(bridge, mask, 1.0, region, region, 0, 0, 16, 12, False) is None
    data = db.PyDrawBridge_GetBuffer(bridge)
    opaque = {(x, y) for y in range(12) for x in range(16) if pixel(data, 16, x, y)[3]}
    assert opaque == {(x, y) for y in range(12) for x in range(16) if x in (0, 15) or y in (0, 11)}
    # A row length past the mask's own rows reads only the rows inside it.
    narrow = utility.GetEmptyBuffer(4, 12, 1)
    assert db.PyDrawBridge_UpdateSelectionMask(bridge, narrow, 1.0, region, region, 0, 0, 16, 12, False) is None
    import _PyQelBufferUtility
    _PyQelBufferUtility.IImageBuffer_Release(mask)
    _PyQelBufferUtility.IImageBuffer_Release(wide)
    _PyQelBufferUtility.IImageBuffer_Release(narrow)


def test_mask_hit_test(db, bridge):
    row = bytearray(8 * 4)
    row[2 * 4] = row[5 * 4] = 255
    buffer = bytes(8 * 4) + bytes(row) + bytes(8 * 4)
    cases = [((3, 2), True), ((2, 2), True), ((6, 2), False), ((0, 0), False), ((9, 2), False), ((8, 2), False)]
    for (x, y), expected in cases:
        assert db.PyDrawBridge_MaskHitTest(bridge, buffer, 8, 3, x, y) is expected, (x, y)
    assert db.PyDrawBridge_MaskHitTest(bridge, bytes(10), 8, 3, 3, 2) is False
    assert db.PyDrawBridge_MaskHitTest(bridge, buffer, 0, 3, 0, 1) is False


def png(path, width, height):
    """An opaque grey RGB PNG."""
    raw = b"".join(b"\x00" + b"\x80" * (width * 3) for _ in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                     + chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))
    return str(path)


def test_load_image_from_file(db, tmp_path):
    path = png(tmp_path / "big.png", 4000, 3000)
    data, w, h, kind = db.LoadImageFromFile(path, 1000, 1000, False)
    assert (w, h, kind) == (1000, 750, "ARGB")
    assert len(data) == 750 * 4000 * 4  # the source's row length
    assert data[:4] == bytes((0x80, 0x80, 0x80, 0xFF))
    data, w, h, kind = db.LoadImageFromFile(path, 1000, 500, True)
    assert (w, h, kind) == (666, 500, "ARGB")
    assert data[:2] == b"\xff\xd8"
    assert db.LoadImageFromFile(str(tmp_path / "none.png"), 10, 10, False) == (None, 0, 0, "")
    small = png(tmp_path / "small.png", 3, 2)
    data, w, h, kind = db.LoadImageFromFile(small, 10, 10, False)
    assert (w, h) == (3, 2) and len(data) >= 3 * 2 * 3

    results = []
    def load():
        results.append(db.LoadImageFromFile(path, 200, 200, False)[1:3])
    threads = [threading.Thread(target=load) for _ in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    assert results == [(200, 150), (200, 150)]


def gradient_png(path, width, height):
    """An RGB PNG: red rising left to right, green top to bottom, blue 60."""
    reds = bytes(x * 255 // (width - 1) for x in range(width))
    rows = []
    for y in range(height):
        row = bytearray(width * 3)
        row[0::3] = reds
        row[1::3] = bytes((y * 255 // (height - 1),)) * width
        row[2::3] = b"\x3c" * width
        rows.append(b"\x00" + bytes(row))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                     + chunk(b"IDAT", zlib.compress(b"".join(rows), 1)) + chunk(b"IEND", b""))
    return str(path)


def test_load_jpeg_fitted(db, tmp_path):
    # Drawn smaller, a JPEG comes from a reduced decode (a quarter here) and
    # is drawn into the fitted size: the answer's rows keep the source's row
    # length, the picture B G R A and opaque in their first bytes, zero after.
    jpeg, w, h, kind = db.LoadImageFromFile(gradient_png(tmp_path / "g.png", 800, 600), 800, 600, True)
    assert (w, h) == (800, 600)
    path = tmp_path / "g.jpg"
    path.write_bytes(jpeg)
    data, w, h, kind = db.LoadImageFromFile(str(path), 200, 200, False)
    assert (w, h, kind) == (200, 150, "ARGB")
    assert len(data) == 150 * 800 * 4
    worst = 0
    for y in range(150):
        row = data[y * 3200:(y + 1) * 3200]
        assert not any(row[800:])
        for x in range(0, 200, 7):
            b, g, r, a = row[x * 4:x * 4 + 4]
            assert a == 255
            # The mean of the 4 x 4 source pixels under this one.
            worst = max(worst, abs(r - (4 * x + 1.5) * 255 / 799), abs(g - (4 * y + 1.5) * 255 / 599), abs(b - 60))
    assert worst <= 4
    data, w, h, kind = db.LoadImageFromFile(str(path), 200, 200, True)
    assert (w, h) == (200, 150) and data[:2] == b"\xff\xd8"
    # Not scaled: the decoded rows as they are, R G B and an opaque byte.
    data, w, h, kind = db.LoadImageFromFile(str(path), 800, 600, False)
    assert (w, h) == (800, 600) and len(data) == 800 * 600 * 4
    r, g, b, a = data[799 * 4:800 * 4]
    assert r > 250 and g < 5 and abs(b - 60) < 5 and a == 255


def test_without_the_plugin(app_dir, tmp_path):
    modules = tmp_path / "Contents" / "Modules"
    modules.mkdir(parents=True)
    for name in ("_PyDrawBridge.so", "PyDrawBridge.py"):
        shutil.copy(os.path.join(app_dir, "Modules", name), modules / name)
    script = textwrap.dedent(f"""
        import sys
        sys.path.insert(0, {str(modules)!r})
        import _PyDrawBridge as db
        o = db.new_PyDrawBridge()
        print("init", db.PyDrawBridge_InitBuffer(o, 4, 4, False))
        print("buffer", db.PyDrawBridge_GetBuffer(o))
        print("arrow", db.PyDrawBridge_DrawArrow(o, 0, 0, 4, (255, 0, 0, 0)))
        print("curve", db.PyDrawBridge_DrawToneCurve(o, {{}}, {{}}, {{}}, False, 1, 1))
        print("mask", db.PyDrawBridge_UpdateSelectionMask(o, None, 1.0, (0, 0, 1, 1, 0.0), (0, 0, 1, 1, 0.0), 0, 0, 1, 1))
        print("line", db.PyDrawBridge_UpdateIrregularLine(o, [(1, 1, 0)], False, 1.0))
        print("uninit", db.PyDrawBridge_Uninitialize(o))
        db.delete_PyDrawBridge(o)
        """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60,
                          cwd=str(tmp_path))
    assert done.returncode == 0, done.stdout + done.stderr
    out = done.stdout.splitlines()
    for line in ("init -2147483640", "buffer None", "arrow -2147483640", "curve -2147483640", "mask None",
                 "line -2147483640", "uninit 0"):
        assert line in out, done.stdout


def test_histogram_record_of_the_retouch_module(db, bridge):
    import _PyRetouchBridge as rb
    record = rb.new_CHistogramDist()
    assert db.PyDrawBridge_InitBuffer(bridge, 300, 110, False) == S_OK
    # An empty histogram: nothing to scale by, a cleared graph.
    assert db.PyDrawBridge_DrawHistogramGraphByStructure(bridge, record) == S_FALSE
    assert db.PyDrawBridge_DrawHistogramGraphByStructure(bridge, record, True) == S_FALSE
    assert db.PyDrawBridge_GetBuffer(bridge) == bytes(300 * 110 * 4)
    rb.CHistogramDist_Release(record)
    with pytest.raises(TypeError, match=r"in method 'PyDrawBridge_DrawHistogramGraphByStructure', argument 2 of type "
                                        r"'CHistogramDist \*'"):
        db.PyDrawBridge_DrawHistogramGraphByStructure(bridge, bridge)
