"""The drawing module over the recording stand-in of the plug-in, found
from a private working folder: the tone-curve points, packed colours and
selection requests exactly as the plug-in receives them."""

import ast
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

E_POINTER = -2147467261
E_INVALIDARG = -2147024809


@pytest.fixture
def fake(app_dir, tmp_path):
    plugins = os.path.realpath(os.path.join(app_dir, "..", "..", "test-plugins"))
    shutil.copy(os.path.join(plugins, "fake_draw_helper.so"), tmp_path / "VxGDIDrawHelper.so")
    modules = os.path.join(app_dir, "Modules")

    def run(code):
        """Runs `code` with `db` the module, `o` an object over the stand-in
        and `calls()` the stand-in's lines since the last calls(); the last
        printed line is evaluated."""
        script = (f"import sys, ctypes\nsys.path.insert(0, {modules!r})\nimport _PyDrawBridge as db\n"
                  "o = db.new_PyDrawBridge()\n"
                  f"FAKE = ctypes.CDLL({str(tmp_path / 'VxGDIDrawHelper.so')!r})\n"
                  "FAKE.FakeDraw_Log.restype = ctypes.c_char_p\n"
                  "def calls():\n    lines = FAKE.FakeDraw_Log().decode().splitlines()\n"
                  "    FAKE.FakeDraw_Clear()\n    return lines\n"
                  + textwrap.dedent(code) + "db.delete_PyDrawBridge(o)\n")
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60,
                              cwd=str(tmp_path))
        assert done.returncode == 0, done.stdout + done.stderr
        return ast.literal_eval(done.stdout.splitlines()[-1])
    return run


def points(line):
    """The three lists of a DrawToneCurve line as lists of (x, y)."""
    words = line.split()
    assert words[0] == "DrawToneCurve"
    lists = [[int(v) for v in w.split(",")] for w in words[2:5]]
    return [list(zip(p[0::2], p[1::2])) for p in lists]


def test_tone_curve_points(fake):
    first, second, refused = fake("""
        calls()
        line = {i: i for i in range(256)}
        zero = {i: 0 for i in range(256)}
        r = [db.PyDrawBridge_DrawToneCurve(o, zero, zero, zero, True, 510, 100)]
        first = calls()
        # Keys missing on the second call keep the first call's points.
        r.append(db.PyDrawBridge_DrawToneCurve(o, {1: 255}, {}, {}, False, 510, 100))
        second = calls()
        r.append(db.PyDrawBridge_DrawToneCurve(o, None, line, line, False, 510, 100))
        print((first, second, (r, calls())))
    """)
    assert refused == ([0, 0, E_INVALIDARG], [])
    assert len(first) == 1 and first[0].startswith("DrawToneCurve 1 ")
    curve, upper, lower = points(first[0])
    assert curve[255][0] == upper[255][0] == lower[255][0] == 510
    assert curve[1][0] == 2
    assert curve[0] == (0, 99)
    assert upper[0] == lower[0] == (0, 100)
    curve2, upper2, lower2 = points(second[0])
    assert second[0].startswith("DrawToneCurve 0 ")
    assert curve2[1] == (2, 0)
    assert curve2[2] == curve[2] and upper2 == upper and lower2 == lower


def test_packed_colours(fake):
    answers, lines = fake("""
        calls()
        r = [db.PyDrawBridge_DrawArrow(o, 0, 0, 10, (255, 1, 2, 3)),
             db.PyDrawBridge_SetToneCurveColor(o, (256 + 7, 0, 0, 0)),
             db.PyDrawBridge_DrawArrow(o, 0, 0, 10, None)]
        print((r, calls()))
    """)
    assert answers == [0, 0, E_POINTER]
    assert lines == ["DrawArrow 0 0 10 0xFF010203", "SetToneCurveColor 7,0,0,0"]


def test_selection_requests(fake):
    lines = fake("""
        from PyQelBufferUtility import PyQelBufferUtility
        utility = PyQelBufferUtility()
        mask = utility.GetEmptyBuffer(16, 12, 1)
        wide = utility.GetEmptyBuffer(16, 12, 4)
        region = (0, 0, 16, 12, 0.0)
        calls()
        got = []
        for args in [(wide, 1.0, region, region, 0, 0, 16, 12),
                     (mask, 1.0, region, region, 0, 0, 0, 12),
                     (mask, 1.0, region, (0, 0, 0, 12, 0.0), 0, 0, 16, 12)]:
            got.append((db.PyDrawBridge_UpdateSelectionMask(o, *args), calls()))
        got.append((db.PyDrawBridge_UpdateSelectionMask(o, mask, 1.0, region, region, 0, 0, 16, 12, True), calls()))
        import _PyQelBufferUtility as bu
        for b in (mask, wide):
            bu.IImageBuffer_Release(b)
        print(got)
    """)
    # Refused requests reach nothing; the one-byte mask is handed on
    # without notification and with no runs asked for.
    assert lines[:3] == [(None, [])] * 3
    assert lines[3] == (None, ["UpdateSelectionMask runs null count 0 notify 0 image 16 12"])
