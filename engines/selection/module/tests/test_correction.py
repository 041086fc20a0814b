"""Masks corrected with the editor's "LensCrt" and "CrpRte" settings."""

import pytest

W, H = 100, 80


def distinct(x, y):
    return (3 * x + 7 * y) % 251


def ramp(x, y):
    return x + y


def mask_of(value, w=W, h=H):
    return bytes(value(x, y) for y in range(h) for x in range(w))


def at(data, w, x, y):
    return data[y * w + x]


def test_refusals(sk, kit, buffers):
    buf = buffers.make(W, H, mask_of(distinct))
    assert sk.PySelectionKit_Selection_MaskCorrection(kit, None, {}) is None
    assert sk.PySelectionKit_Selection_MaskCorrection(kit, buf, {"CrpRte": {"CrpRct": (0, 0, -5, 10)}}) is None
    buffers.release(buf)


@pytest.mark.parametrize("settings", [{}, {"LensCrt": {}}, {"LensCrt": {"LCDist": 0, "LCVer": 0, "LCHor": 0}}])
def test_nothing_to_correct_gives_a_copy(sk, kit, buffers, settings):
    data = mask_of(distinct)
    buf = buffers.make(W, H, data)
    out = sk.PySelectionKit_Selection_MaskCorrection(kit, buf, settings)
    assert buffers.geometry(out) == (W, H, 1) and buffers.pixels(out) == data
    buffers.release(buf, out)


@pytest.mark.parametrize("angle", [0.0, 0.0005])
def test_crop_repeats_the_last_column_and_row(sk, kit, buffers, angle):
    data = mask_of(distinct)
    buf = buffers.make(W, H, data)
    out = sk.PySelectionKit_Selection_MaskCorrection(kit, buf, {"CrpRte": {"RtAgl": angle, "CrpRct": (10, 20, 0, 0)}})
    assert buffers.geometry(out) == (W, H, 1)
    got = buffers.pixels(out)
    expected = bytes(at(data, W, min(10 + j, W - 1), min(20 + k, H - 1)) for k in range(H) for j in range(W))
    assert got == expected
    buffers.release(buf, out)


def test_quarter_turn(sk, kit, buffers):
    data = mask_of(ramp)
    buf = buffers.make(W, H, data)
    out = sk.PySelectionKit_Selection_MaskCorrection(kit, buf, {"CrpRte": {"RtAgl": 90.0, "CrpRct": (0, 79, 80, 100)}})
    assert buffers.geometry(out) == (80, 100, 1)
    got = buffers.pixels(out)
    assert all(abs(at(got, 80, j, k) - at(data, W, k, 79 - j)) <= 1 for k in range(100) for j in range(80))
    buffers.release(buf, out)


def test_lens_then_crop(sk, kit, buffers):
    data = bytes([255]) * (W * H)
    buf = buffers.make(W, H, data)
    settings = {"LensCrt": {"LCDist": 10, "LCVer": 10}, "CrpRte": {"RtAgl": 0.0, "CrpRct": (5, 5, 50, 40)}}
    out = sk.PySelectionKit_Selection_MaskCorrection(kit, buf, settings)
    assert buffers.geometry(out) == (50, 40, 1)
    assert at(buffers.pixels(out), 50, 45, 35) == 255  # the picture's middle stays selected
    buffers.release(buf, out)
