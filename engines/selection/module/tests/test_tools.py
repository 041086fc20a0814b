"""The manual brush and the polygon lasso through the staged module: both
draw against the latest selection and need no engine."""

import pytest

W, H = 32, 24
RUNS = [(0, 0, 4), (20, 20, 5)]  # the latest selection the tools start from


def from_runs(runs, w=W, h=H):
    data = bytearray(w * h)
    for x, y, n in runs:
        data[y * w + x:y * w + x + n] = b"\xff" * n
    return bytes(data)


def disc(cx, cy, r, w=W, h=H):
    return {(x, y) for y in range(h) for x in range(w) if (x - cx) ** 2 + (y - cy) ** 2 < r * r}


def set_pixels(data, w=W):
    return {(i % w, i // w) for i, v in enumerate(data) if v}


def stroke(sk, kit, buffers, points, radius, new=True, fg=True, clear=False):
    out = sk.PySelectionKit_Manual_UpdateStroke(kit, points, radius, new, fg, clear)
    data = buffers.pixels(out)
    assert buffers.geometry(out) == (W, H, 1)
    buffers.release(out)
    return data


def test_brush_paints_and_erases_the_latest_selection(sk, kit, buffers, capfd):
    assert sk.PySelectionKit_Manual_Initialize(kit, RUNS, W, H) == 0
    base = set_pixels(from_runs(RUNS))
    assert set_pixels(stroke(sk, kit, buffers, [(10, 10)], 2)) == base | disc(10, 10, 2)
    # Within a stroke a move under a quarter radius paints nothing; erasing
    # takes a disc away.
    assert set_pixels(stroke(sk, kit, buffers, [(10, 10)], 9, new=False, fg=False)) == base | disc(10, 10, 2)
    assert set_pixels(stroke(sk, kit, buffers, [(10, 10)], 3, fg=False)) == base - disc(10, 10, 3)
    assert set_pixels(stroke(sk, kit, buffers, [(5, 5), (9, 5)], 1, clear=True)) == {(x, 5) for x in range(5, 10)}
    # Nothing to paint: None. A radius of 0 paints nothing and the mask comes
    # back unchanged.
    assert sk.PySelectionKit_Manual_UpdateStroke(kit, [], 3, True, True, False) is None
    assert sk.PySelectionKit_Manual_UpdateStroke(kit, 7, 3, True, True, False) is None
    capfd.readouterr()
    assert set_pixels(stroke(sk, kit, buffers, [(20, 10)], 0)) == {(x, 5) for x in range(5, 10)}
    assert capfd.readouterr().out == ""
    assert sk.PySelectionKit_Manual_Uninitialize(kit) == 0
    assert sk.PySelectionKit_Manual_UpdateStroke(kit, [(3, 3)], 2, True, True, False) is None


def test_brush_refuses_the_array_another_tool_replaced(sk, kit, buffers, capfd):
    assert sk.PySelectionKit_Manual_Initialize(kit, RUNS, W, H) == 0
    other = [(3, 7, 9)]
    assert sk.PySelectionKit_BasicLasso_Initialize(kit, other, W, H) == 0
    capfd.readouterr()
    assert stroke(sk, kit, buffers, [(10, 10)], 4) == from_runs(other)
    assert capfd.readouterr().out == (
        "[Assert]FUNCTION : file:  , Null Pointer : m_bufferData.pBuffer\n"
        "[Assert] m_ManualBrush.UpdateStroke(pLstPos[0][0], pLstPos[0][1], nRadius, bNewStroke, bForeground, "
        "m_LatestSelectionResult.mask) , Error! hr=80004003\n")
    # Initialised again, it paints the new array.
    assert sk.PySelectionKit_Manual_Initialize(kit, other, W, H) == 0
    assert set_pixels(stroke(sk, kit, buffers, [(10, 10)], 1)) == set_pixels(from_runs(other)) | {(10, 10)}


def lasso(sk, kit, buffers, corners, mode):
    assert sk.PySelectionKit_BasicLasso_Initialize(kit, RUNS, W, H) == 0
    for x, y in corners:
        assert sk.PySelectionKit_BasicLasso_StartSelection(kit, x, y, False) == 0
    out = sk.PySelectionKit_BasicLasso_EndSelection(kit, mode)
    data = buffers.pixels(out)
    buffers.release(out)
    return set_pixels(data)


def test_lasso_combines_its_polygon_with_the_latest_selection(sk, kit, buffers, capfd):
    square = {(x, y) for x in range(1, 6) for y in range(0, 4)}
    base = set_pixels(from_runs(RUNS))
    assert lasso(sk, kit, buffers, [(1, 0), (5, 0), (5, 3), (1, 3)], 0) == square | base
    assert lasso(sk, kit, buffers, [(1, 0), (5, 0), (5, 3), (1, 3)], 1) == square & base
    assert lasso(sk, kit, buffers, [(1, 0), (5, 0), (5, 3), (1, 3)], 4) == square
    # No corners: the polygon is empty.
    capfd.readouterr()
    assert lasso(sk, kit, buffers, [], 0) == base
    assert lasso(sk, kit, buffers, [], 1) == set()
    assert "[Assert] m_BasicLasso.EndSelection(sSelectResult) , Error! hr=80000008\n" in capfd.readouterr().out
    # The latest selection itself is not changed by the lasso.
    assert lasso(sk, kit, buffers, [(1, 0), (5, 0), (5, 3), (1, 3)], 0) == square | base
    out = sk.PySelectionKit_BasicLasso_EndSelection(kit, 0)
    assert set_pixels(buffers.pixels(out)) == base
    buffers.release(out)


def test_lasso_corners_and_their_clamping(sk, kit, buffers, capfd):
    assert sk.PySelectionKit_BasicLasso_GetLassoPoints(kit) is None
    assert sk.PySelectionKit_BasicLasso_Initialize(kit, [], W, H) == 0
    assert sk.PySelectionKit_BasicLasso_StartSelection(kit, -4, 99, False) == 0
    assert sk.PySelectionKit_BasicLasso_GetLassoPoints(kit) == [(0, H - 1, 0)]
    out = sk.PySelectionKit_BasicLasso_EndSelection(kit, 0)
    assert set_pixels(buffers.pixels(out)) == {(0, H - 1)}
    buffers.release(out)
    assert sk.PySelectionKit_BasicLasso_GetLassoPoints(kit) == [(0, H - 1, 0)]  # one corner stays
    assert sk.PySelectionKit_BasicLasso_ClearSelection(kit) == 0
    assert sk.PySelectionKit_BasicLasso_GetLassoPoints(kit) is None
    # Corners added without bounds lie outside every mask: nothing drawn.
    assert sk.PySelectionKit_BasicLasso_Uninitialize(kit) == 0
    for x, y in ((2, 2), (9, 2), (2, 9)):
        sk.PySelectionKit_BasicLasso_StartSelection(kit, x, y, False)
    assert sk.PySelectionKit_BasicLasso_GetLassoPoints(kit) == [(-1, -1, 0)] * 3
    # A working size from another tool; the lasso keeps its corners.
    assert sk.PySelectionKit_Manual_Initialize(kit, RUNS, W, H) == 0
    capfd.readouterr()
    out = sk.PySelectionKit_BasicLasso_EndSelection(kit, 0)
    assert buffers.pixels(out) == from_runs(RUNS)
    buffers.release(out)
    assert capfd.readouterr().out == "[Assert] m_BasicLasso.EndSelection(sSelectResult) , Error! hr=80070057\n"
    assert sk.PySelectionKit_BasicLasso_Uninitialize(kit) == 0
    assert sk.PySelectionKit_BasicLasso_EndSelection(kit, 0) is None  # no working size


def test_lasso_clear_flag_starts_a_new_selection(sk, kit, buffers):
    assert sk.PySelectionKit_BasicLasso_Initialize(kit, RUNS, W, H) == 0
    assert sk.PySelectionKit_BasicLasso_StartSelection(kit, 10, 10, True) == 0
    out = sk.PySelectionKit_BasicLasso_EndSelection(kit, 0)
    assert set_pixels(buffers.pixels(out)) == {(10, 10)}
    buffers.release(out)
