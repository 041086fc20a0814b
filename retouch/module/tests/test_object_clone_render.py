"""An object clone and an object removal render through the bridge with the
version-5 engine staged in Kernel/ImageRetouch/: only the result region
changes, and it holds the engine's seamless blend (the source shifted by the
difference along the mask's edge), not a plain copy of the source."""

import os
import subprocess
import sys

import pytest

from conftest import render_picture

PY_SET_OBJECT_CLONE = 111
PY_SET_OBJECT_CLONE_SELECTION = 112
FUNCTION_SET_SELECTION_LINE = 194
BLEND_PRODUCTION = 0
W, H = 240, 160
# The 60 x 60 selection; the object is its inner 40 x 40.
SEL = (20, 30, 60, 60)
MOVE = (100, 40)
STEP = 30  # the picture's left part (x < 100) is this much brighter


def texture(x, y, c):
    # Repeats every 100 columns and 40 rows, so that a move by MOVE lands on
    # the same texture.
    return 60 + ((x % 100) * 3 + (y % 40) * 5 + c * 17) % 80


def picture():
    out = bytearray()
    for y in range(H):
        for x in range(W):
            in_object = SEL[0] + 10 <= x < SEL[0] + 50 and SEL[1] + 10 <= y < SEL[1] + 50
            for c in range(3):
                if in_object:
                    out.append(200 + ((x // 4 + y // 4) % 2) * 30 + c * 5)
                else:
                    out.append(texture(x, y, c) + (STEP if x < 100 else 0))
            out.append(255)
    return bytes(out)


def render_object(rb, buffers, bridge, mode):
    selection = {"OCSelectID": 1, "OCSelectPoints": [(SEL[0], SEL[1] + k, SEL[2]) for k in range(SEL[3])]}
    dst = (SEL[0] + MOVE[0], SEL[1] + MOVE[1], SEL[2], SEL[3], 0.0)
    record = {"OCMskType": FUNCTION_SET_SELECTION_LINE, "OCMskID": 1, "OCSrcROI": SEL + (0.0,), "OCDstROI": dst,
              "OCMode": mode, "OCScale": 1.0, "OCBlendStyle": BLEND_PRODUCTION}
    try:
        return render_picture(rb, buffers, bridge, 1, picture(), W, H, [(PY_SET_OBJECT_CLONE, record)],
                              info=(PY_SET_OBJECT_CLONE_SELECTION, selection))
    finally:
        rb.PyRetouchBridge_ReleaseAllImage(bridge)


def pixel(data, x, y):
    i = (y * W + x) * 4
    return data[i:i + 4]


@pytest.mark.parametrize("mode, into, offset", [
    # A clone: the selection shows again at the moved place, darker by the
    # step between its surroundings and the new ones.
    (0, (SEL[0] + MOVE[0], SEL[1] + MOVE[1]), -STEP),
    # A removal: the selection is covered from the moved place, brighter by
    # the step, which gives the picture as it was without the object.
    (1, (SEL[0], SEL[1]), STEP),
])
def test_the_result_region_holds_the_engines_blend_and_nothing_else_changes(rb, buffers, bridge, mode, into, offset):
    before = picture()
    out = render_object(rb, buffers, bridge, mode)
    other = (SEL[0] + MOVE[0], SEL[1] + MOVE[1]) if into == (SEL[0], SEL[1]) else (SEL[0], SEL[1])
    shift = (other[0] - into[0], other[1] - into[1])
    worst = 0
    for y in range(H):
        for x in range(W):
            inside = into[0] <= x < into[0] + SEL[2] and into[1] <= y < into[1] + SEL[3]
            if not inside:
                assert pixel(out, x, y) == pixel(before, x, y), (x, y)
                continue
            # Away from the rim, source + the edge's constant difference.
            if into[0] + 2 <= x < into[0] + SEL[2] - 2 and into[1] + 2 <= y < into[1] + SEL[3] - 2:
                source = pixel(before, x + shift[0], y + shift[1])
                got = pixel(out, x, y)
                for c in range(3):
                    worst = max(worst, abs(got[c] - (source[c] + offset)))
                assert got[3] == before[(y * W + x) * 4 + 3]
    assert worst <= 2
    assert out != before


@pytest.mark.parametrize("staged", [True, False])
def test_the_blend_is_the_staged_engines(app_copy, tmp_path, staged):
    """In a copy of the tree the object renders while Ambrel5.so is staged
    and not once it is taken away."""
    if not staged:
        (app_copy / "Kernel" / "ImageRetouch" / "Ambrel5.so").unlink()
    script = """
import sys
sys.path[:0] = [sys.argv[1], sys.argv[2]]
import conftest
import PyRetouchBridge, _PyRetouchBridge as rb
import test_object_clone_render as t
for mode in (0, 1):
    bridge = rb.new_PyRetouchBridge()
    try:
        out = t.render_object(rb, conftest.Buffers(rb), bridge, mode)
        print("same" if out == t.picture() else "changed")
    except AssertionError:
        print("failed")
    rb.PyRetouchBridge_Close(bridge)
    rb.delete_PyRetouchBridge(bridge)
"""
    proc = subprocess.run([sys.executable, "-c", script, os.path.dirname(os.path.abspath(__file__)),
                           str(app_copy / "Modules")], cwd=str(tmp_path), capture_output=True, text=True,
                          timeout=120, env=dict(os.environ, VX_APP_DIR=str(app_copy)))
    assert proc.returncode == 0, proc.stdout + proc.stderr
    answers = proc.stdout.split()
    assert len(answers) == 2, proc.stdout
    assert all((a == "changed") == staged for a in answers), proc.stdout
