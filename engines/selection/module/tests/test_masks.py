"""Compressed masks, runs, contours and masks from runs, through the staged
module."""

import pytest

from conftest import E_FAIL

W, H = 64, 48


def mask_bytes(points=(), w=W, h=H):
    data = bytearray(w * h)
    for x, y in points:
        data[y * w + x] = 255
    return data


def photo_mask():
    """A mask with soft edges: a threshold of a smooth pattern, not a photo
    file, so that the test needs nothing but the module."""
    return bytearray((0 if (x * 7 + y * 13) % 97 < 40 else (x * y) % 256) for y in range(H) for x in range(W))


@pytest.mark.parametrize("data, roi", [
    (mask_bytes(), (0, 0, 0, 0, 0.0)),
    (mask_bytes([(60, 3)]), (60, 3, 1, 1, 0.0)),  # x beyond the height
    (mask_bytes([(2, 40), (9, 7)]), (2, 7, 8, 34, 0.0)),
])
def test_compress_gives_block_and_rectangle(sk, kit, buffers, data, roi):
    buf = buffers.make(W, H, data)
    result = sk.PySelectionKit_CompressMask(kit, buf, 0)
    block, w, h, b, kind = result["maskData"]
    assert isinstance(block, bytes) and (w, h, b, kind) == (W, H, 1, 0)
    assert result["roiSrc"] == roi
    assert sk.PySelectionKit_CompressMask(kit, buf, 1) is None
    buffers.release(buf)


def test_round_trip_is_byte_for_byte(sk, kit, buffers):
    data = photo_mask()
    buf = buffers.make(W, H, data)
    packed = sk.PySelectionKit_CompressMask(kit, buf, 0)["maskData"]
    back = sk.PySelectionKit_DeCompressMask(kit, *packed)
    assert buffers.pixels(back) == bytes(data)
    buffers.release(buf, back)


def test_decompress_refusals(sk, kit, buffers):
    zero = sk.PySelectionKit_DeCompressMask(kit, b"", 5, 4, 1, 1)
    assert buffers.geometry(zero) == (5, 4, 1) and buffers.pixels(zero) == bytes(20)
    buffers.release(zero)

    buf = buffers.make(W, H, photo_mask())
    block = sk.PySelectionKit_CompressMask(kit, buf, 0)["maskData"][0]
    buffers.release(buf)
    assert sk.PySelectionKit_GetLastErrorHr(kit) == 0
    # A cut block, or one of another mask's size, is no mask.
    assert sk.PySelectionKit_DeCompressMask(kit, block[:len(block) // 2], W, H, 1, 0) is None
    assert sk.PySelectionKit_GetLastErrorHr(kit) == E_FAIL
    sk.PySelectionKit_Close(kit)
    assert sk.PySelectionKit_DeCompressMask(kit, block, W, H - 1, 1, 0) is None
    # Sizes the allocator cannot be asked for.
    for w, h, b in ((70000, 70000, 4), (0, 4, 1), (4, -1, 1), (4, 4, 0)):
        assert sk.PySelectionKit_DeCompressMask(kit, b"x", w, h, b, 0) is None
    assert sk.PySelectionKit_DeCompressMask(kit, "text", 4, 4, 1, 1) is None


@pytest.mark.parametrize("points, contour, lines, roi", [
    ([(5, 7)], True, [(5, 7, 1)], (5, 7, 1, 1, 0.0)),
    ([(61, 2), (62, 2), (63, 2), (0, 3)], False, [(61, 2, 3), (0, 3, 1)], (0, 2, 64, 2, 0.0)),
])
def test_runs_and_rectangle(sk, kit, buffers, points, contour, lines, roi):
    buf = buffers.make(W, H, mask_bytes(points))
    result = sk.PySelectionKit_Selection_MaskToPoint(kit, buf, contour)
    assert result["lstLine"] == lines
    assert result["roiSrc"] == roi
    assert result["contour"] == ([(5.0, 7.0), (6.0, 7.0), (5.0, 7.0)] if contour else [])
    buffers.release(buf)


def test_empty_mask_gives_none(sk, kit, buffers):
    buf = buffers.make(W, H, mask_bytes())
    assert sk.PySelectionKit_Selection_MaskToPoint(kit, buf, True) is None
    buffers.release(buf)


def test_disc_contour_is_convex_on_run_ends(sk, kit, buffers):
    disc = [(x, y) for y in range(H) for x in range(W) if (x - 30) ** 2 + (y - 24) ** 2 <= 400]
    buf = buffers.make(W, H, mask_bytes(disc))
    result = sk.PySelectionKit_Selection_MaskToPoint(kit, buf, True)
    ends = {(float(x), float(y)) for x, y, n in result["lstLine"]} | \
           {(float(x + n), float(y)) for x, y, n in result["lstLine"]}
    hull = result["contour"]
    assert hull[0] == hull[-1] and set(hull) <= ends
    ring = hull[:-1]
    for i in range(len(ring)):
        (ox, oy), (ax, ay), (bx, by) = ring[i], ring[(i + 1) % len(ring)], ring[(i + 2) % len(ring)]
        assert (ax - ox) * (by - oy) - (ay - oy) * (bx - ox) > 0  # no collinear point kept
    buffers.release(buf)


@pytest.mark.parametrize("runs, invert, row0, row1", [
    ([(0, 0, 3), (-1, -1, -1), (0, 1, 3)], False, b"\xff\xff\xff\0\0", bytes(5)),
    ([(0, 0, 3), (-1, -1, -1), (0, 1, 3)], True, b"\0\0\0\xff\xff", b"\xff" * 5),
    ([(-2, 0, 5)], False, bytes(5), bytes(5)),  # stops with E_FAIL, returned cleared
    ([(3, 1, 40)], False, bytes(5), b"\0\0\0\xff\xff"),  # clipped at the right edge
    ([(0, 9, 2)], False, bytes(5), bytes(5)),  # a row outside the mask
])
def test_mask_from_runs(sk, kit, buffers, runs, invert, row0, row1):
    buf = sk.PySelectionKit_Selection_PointToMask(kit, runs, 5, 2, invert)
    assert buffers.pixels(buf) == row0 + row1
    buffers.release(buf)


def test_mask_from_runs_refusals(sk, kit):
    assert sk.PySelectionKit_Selection_PointToMask(kit, [], 5, 2, False) is None
    assert sk.PySelectionKit_Selection_PointToMask(kit, [(0, 0, 1)], 70000, 70000, False) is None
    assert sk.PySelectionKit_Selection_PointToMask(kit, [(0, 0, 1)], 0, 2, False) is None
