"""The reference arithmetic gives the rows the native frame tests expect."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import blend_reference as ref  # noqa: E402

OP = ref.record_opacity


def test_opacity_records():
    assert [OP(p) for p in (1, 50, 99, 100)] == [2, 128, 253, 256]


def test_plain_rows():
    rows = [
        (0, 100, (10, 20, 30, 255), (200, 100, 50, 77), (10, 20, 30, 255)),
        (0, 50, (10, 20, 30, 1), (200, 100, 50, 77), None),
        (0, 100, (10, 20, 30, 128), (1, 2, 3, 0), (10, 20, 30, 128)),
        (0, 100, (10, 20, 30, 128), (200, 100, 50, 255), (104, 59, 39, 255)),
        (27, 100, (10, 20, 30, 128), (200, 100, 50, 255), (104, 59, 39, 255)),
        (14, 100, (1, 2, 3, 255), (10, 20, 30, 200), (10, 20, 30, 0)),
        (14, 50, (1, 2, 3, 255), (10, 20, 30, 200), (10, 20, 30, 100)),
    ]
    for mode, percent, s, d, want in rows:
        assert ref.plain(mode, s, d, OP(percent)) == want, (mode, percent, s, d)


def test_style_rows():
    assert ref.with_style(0, (9, 9, 9, 0), (5, 6, 7, 255), (90, 80, 70, 255), 256) == (5, 6, 7, 255)
    # H = I = 0: the layer colour one pixel at a time, black in a block.
    s, t, o = (100, 100, 100, 1), (0, 0, 0, 0), (0, 0, 0, 0)
    assert ref.with_style(0, s, t, o, 256) == (100, 100, 100, 1)
    assert ref.with_style(0, s, t, o, 256, block=True) == (0, 0, 0, 1)
    assert ref.with_style(14, (1, 2, 3, 255), (7, 7, 7, 7), (10, 20, 30, 200), OP(50)) == (10, 20, 30, 100)


def test_block_agrees_except_when_h_and_i_are_zero():
    for sA in range(0, 256, 17):
        for oA in range(0, 256, 15):
            for tA in (0, 1, 128, 255):
                s, t, o = (40, 90, 200, sA), (7, 70, 170, tA), (250, 5, 60, oA)
                one, block = ref.with_style(0, s, t, o, 256), ref.with_style(0, s, t, o, 256, True)
                if not (oA == 0 and sA <= 1):
                    assert one == block, (sA, oA, tA)


def test_dissolve():
    noise = ref.dissolve_map(1, 8)
    assert noise == [167, 241, 217, 42, 130, 200, 216, 254]
    assert [ref.dissolve_alpha(v, 128, 100) for v in noise] == [0, 0, 0, 255, 0, 0, 0, 0]
    assert all(ref.dissolve_alpha(v, 255, 100) == 255 for v in noise)
    assert all(ref.dissolve_alpha(v, 255, 0) == 0 for v in noise)
    assert ref.dissolve_map(0, 8) == noise == ref.dissolve_map(ref.MODULUS, 8)
