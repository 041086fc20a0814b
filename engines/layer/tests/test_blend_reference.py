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


def test_contrast_values():
    # (mode, s, d, portable, block)
    rows = [
        (7, 1, 128, 2, 3), (7, 128, 127, 127, 126), (7, 200, 200, 232, 233), (7, 128, 128, 129, 129),
        (7, 100, 100, 78, 78), (15, 128, 1, 2, 3), (15, 127, 255, 254, 254),
        (16, 0, 128, 64, 64), (16, 255, 63, 127, 131), (16, 255, 64, 128, 128), (16, 255, 15, 50, 60),
        (16, 255, 16, 53, 53), (16, 221, 15, 40, 48), (16, 255, 128, 181, 181),
        (8, 128, 77, 78, 78), (8, 64, 64, 0, 0),
        (20, 127, 255, 254, 254), (20, 128, 0, 1, 1), (20, 50, 200, 100, 100), (20, 200, 100, 145, 145),
    ]
    for mode, s, d, portable, block in rows:
        fn = ref.CHANNEL_MODES[mode]
        assert (fn(s, d), fn(s, d, True)) == (portable, block), (mode, s, d)
    soft = ref.soft_light_ch
    assert all(soft(128, d) == d and soft(128, d, True) == d - 1 for d in range(1, 255))
    # Under a light layer the block form falls as d grows past 15.
    assert soft(255, 16, True) < soft(255, 15, True)


def test_contrast_block_differences():
    """block - portable over all pairs, by region."""
    spans = {}
    for mode, fn in ref.CHANNEL_MODES.items():
        for s in range(256):
            for d in range(256):
                p, b = fn(s, d), fn(s, d, True)
                assert 0 <= p <= 255 and 0 <= b <= 255, (mode, s, d)
                split = d if mode == 7 else s
                if mode in (7, 15):
                    region = split <= 127
                    assert (b - p) in ((-1, 0) if region else (0, 1)), (mode, s, d)
                    assert b % 2 == (0 if region else 1), (mode, s, d)
                    continue
                region = (mode, s <= 127, d <= 63) if mode == 16 else mode
                lo, hi = spans.get(region, (b - p, b - p))
                spans[region] = (min(lo, b - p), max(hi, b - p))
    assert spans[8] == spans[20] == (0, 0)
    assert spans[(16, True, True)] == spans[(16, True, False)] == (-2, 0)
    assert spans[(16, False, False)] == (-1, 0)
    assert spans[(16, False, True)] == (-1, 10)
