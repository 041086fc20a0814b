"""The reference arithmetic gives the rows the native frame tests expect."""
import os
import random
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import blend_reference as ref  # noqa: E402
import blend_reference_arrays as refa  # noqa: E402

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
        fn = ref.CONTRAST[mode]
        assert (fn(s, d), fn(s, d, True)) == (portable, block), (mode, s, d)
    soft = ref.soft_light_ch
    assert all(soft(128, d) == d and soft(128, d, True) == d - 1 for d in range(1, 255))
    # Under a light layer the block form falls as d grows past 15.
    assert soft(255, 16, True) < soft(255, 15, True)


def test_contrast_block_differences():
    """block - portable over all pairs, by region."""
    spans = {}
    for mode, fn in ref.CONTRAST.items():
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


# The all-pairs hashes the native mode tests check, one pixel at a time and
# in a block (they differ in exclusion, overlay, hard light and soft light).
TABLE_HASHES = {
    1: (0x0ED7C3BAF1E36D25, 0x0ED7C3BAF1E36D25),
    2: (0x0203082D484E5377, 0x0203082D484E5377),
    3: (0xCC1AE8655C6498A5, 0xCC1AE8655C6498A5),
    4: (0xE169E63A8F900C25, 0xE169E63A8F900C25),
    5: (0xE65FF6E714740667, 0xE65FF6E714740667),
    6: (0x542729FC66B23FA5, 0x542729FC66B23FA5),
    17: (0x092BFC659FB885F0, 0x092BFC659FB885F0),
    18: (0x57A761FF19197D2A, 0x57A761FF19197D2A),
    19: (0xC06459E7F13C7877, 0xC06459E7F13C7877),
    21: (0x39F6D57FA3E912A5, 0x39F6D57FA3E912A5),
    9: (0x805BD5E03662C225, 0x805BD5E03662C225),
    10: (0xF0F6D824478C0BA3, 0x445CC81CD36E36CD),
    23: (0x30D412AD9EFFE9A5, 0x30D412AD9EFFE9A5),
    24: (0x13F7C986893A60B2, 0x13F7C986893A60B2),
    7: (0x29DA04D4980537DB, 0xB0A0F20927E0C7C9),
    8: (0xB5DAB6B793E66D25, 0xB5DAB6B793E66D25),
    15: (0xA55D98BAAAF87C0B, 0x684C873CF7DA6D79),
    16: (0x055135C559BCC0F6, 0xA704589024750119),
    20: (0x4A1D3317DE742A25, 0x4A1D3317DE742A25),
}


def test_table_hashes():
    assert sorted(TABLE_HASHES) == sorted(ref.CHANNELS)
    for mode, (one, block) in TABLE_HASHES.items():
        assert ref.table_hash(ref.CHANNELS[mode]) == one, mode
        assert ref.table_hash(ref.BLOCK_CHANNELS[mode]) == block, mode


def test_arithmetic_modes():
    values = [
        (ref.difference, 200, 50, 150), (ref.difference, 50, 200, 150),
        (ref.exclusion, 128, 128, 128), (ref.exclusion, 12, 12, 23), (ref.exclusion_block, 12, 12, 24),
        (ref.subtract, 100, 30, 0), (ref.subtract, 30, 100, 70),
        (ref.divide, 0, 0, 0), (ref.divide, 0, 1, 255), (ref.divide, 128, 64, 127), (ref.divide, 64, 128, 255),
    ]
    for fn, s, d, want in values:
        assert fn(s, d) == want, (fn.__name__, s, d)
    for d in range(256):
        assert ref.exclusion(255, d) == 255 - d and ref.exclusion(0, d) == d and ref.divide(255, d) == d
    extra = [ref.exclusion_block(s, d) - ref.exclusion(s, d) for s in range(256) for d in range(256)]
    assert set(extra) == {0, 1} and sum(extra) == 31770
    assert all(ref.exclusion_block(s, d) <= 255 for s in range(256) for d in range(256))


def test_darken_lighten_modes():
    values = [
        (ref.multiply, 128, 128, 64), (ref.multiply, 1, 1, 0),
        (ref.colour_burn, 0, 255, 255), (ref.colour_burn, 0, 254, 0), (ref.colour_burn, 128, 128, 2),
        (ref.colour_burn, 10, 250, 128),
        (ref.vivid_light, 0, 255, 0), (ref.vivid_light, 255, 0, 255), (ref.vivid_light, 64, 128, 2),
        (ref.vivid_light, 192, 128, 255), (ref.vivid_light, 1, 254, 128), (ref.vivid_light, 254, 1, 127),
        (ref.screen, 128, 128, 192), (ref.screen, 100, 100, 161),
        (ref.colour_dodge, 255, 0, 0), (ref.colour_dodge, 254, 1, 255), (ref.colour_dodge, 128, 100, 200),
        (ref.hard_mix, 127, 128, 255), (ref.hard_mix, 128, 127, 0), (ref.hard_mix, 1, 254, 255),
        (ref.hard_mix, 64, 128, 0),
    ]
    for fn, s, d, want in values:
        assert fn(s, d) == want, (fn.__name__, s, d)
    for s in range(256):
        for d in range(256):
            closed = 255 if (s + d >= 255 if s <= 127 else s + d >= 256) else 0
            assert ref.hard_mix(s, d) == closed, (s, d)


def test_whole_pixel_modes():
    grey, blue = (29, 29, 29, 255), (255, 0, 0, 255)
    assert (ref.luminance(grey), ref.luminance(blue)) == (28, 28)
    assert (ref.luminance_block(grey), ref.luminance_block(blue)) == (29, 27)
    assert ref.MODES[25](grey, blue) == grey[:3]
    assert ref.darker_colour(grey, blue, ref.luminance_block) == blue[:3]
    layer, base = (20, 0, 0, 255), (0, 0, 10, 255)
    assert ref.MODES[26](layer, base) == layer[:3]
    assert ref.lighter_colour(layer, base, ref.luminance_block) == base[:3]
    assert ref.luminance((255, 255, 255)) == 254 and ref.luminance_block((255, 255, 255)) == 255


def test_component_values():
    """The component modes' edge values, one pixel at a time and in a block."""
    P, B = ref.PORTABLE, ref.BLOCK
    assert (ref.hue((128, 0, 255)), ref.hue_block((128, 0, 255))) == (1408, 175)
    assert (ref.hue((0, 255, 255)), ref.hue_block((0, 255, 255))) == (256, 32)
    assert ref.hue((9, 9, 9)) == ref.hue_block((9, 9, 9)) == 0
    white = (255, 255, 255)
    assert (ref.chroma(white), ref.luminance(white), ref.luminance_block(white)) == (0, 254, 255)
    red, grey = (0, 0, 255), (128, 128, 128)
    rows = [
        (11, red, (64, 128, 192), (102, 102, 230), (102, 102, 230)),
        (11, grey, (64, 128, 192), (140, 140, 140), (140, 140, 140)),
        (11, (10, 200, 30), white, (254,) * 3, (255,) * 3),
        (11, (255, 0, 0), (0, 128, 255), (255, 124, 124), (255, 125, 125)),
        (12, red, grey, (127,) * 3, (128,) * 3),
        (12, red, (126, 128, 130), (7, 109, 211), (7, 109, 211)),
        (12, (0, 255, 0), (200, 220, 250), (174, 213, 255), (176, 212, 255)),
        (22, red, grey, (127,) * 3, (128,) * 3),
        (22, red, (100, 120, 140), (47, 47, 255), (47, 47, 255)),
        (13, white, (0, 128, 255), (254,) * 3, (255,) * 3),
        (13, (247,) * 3, grey, (245, 245, 249), (246, 246, 250)),
        (13, (100,) * 3, red, (23, 23, 255), (24, 24, 255)),
    ]
    for mode, s, d, portable, block in rows:
        fn = ref.COMPONENT[mode]
        assert (fn(s, d, P), fn(s, d, B)) == (portable, block), (mode, s, d)
    # With style: the style pixel never enters; the output takes f.
    out = ref.with_style(11, red + (255,), (250, 20, 90, 0), (64, 128, 192, 255), OP(100))
    assert out == (102, 102, 230, 255)


def _sample_pairs(count, seed):
    """Random pixel pairs; in two of three the base, the layer or both grey
    or nearly grey (where the component modes branch); alphas of every kind."""
    rnd = random.Random(seed)
    rows = []
    for i in range(count):
        s, d = list(rnd.randbytes(4)), list(rnd.randbytes(4))
        for p in ((), (s,) if i % 2 else (d,), (s, d))[i % 3]:
            p[1] = min(255, p[0] + rnd.randrange(3))
            p[2] = p[0]
        rows.append(s + d)
    # Both alphas at their ends, and the extremes of every channel.
    rows += [[255, 255, 255, 255, 0, 0, 0, 0], [0, 0, 0, 0, 255, 255, 255, 255],
             [0, 0, 255, 255, 255, 255, 255, 255], [255, 0, 0, 1, 0, 255, 0, 254]]
    return rows


def test_array_forms_give_the_one_pixel_values():
    """What the million-pair tests compute over arrays, pixel for pixel."""
    rows = _sample_pairs(3000, 4242)
    sd = np.array(rows, dtype=np.int64)
    s, d = sd[:, :4], sd[:, 4:]
    for mode, fn in ref.COMPONENT.items():
        for one, block in ((ref.PORTABLE, refa.PORTABLE), (ref.BLOCK, refa.BLOCK)):
            got = refa.COMPONENT[mode](s[:, :3], d[:, :3], block)
            want = [fn(r[:3], r[4:7], one) for r in rows]
            assert got.tolist() == [list(w) for w in want], (mode, one is ref.BLOCK)
    # The frame over every mode: a third of the pairs is enough (the modes'
    # colours are checked above or come from the one-pixel functions).
    rows, s, d = rows[:1000] + rows[-4:], np.concatenate((s[:1000], s[-4:])), np.concatenate((d[:1000], d[-4:]))
    for mode in sorted(set(ref.MODES) | {ref.CLEAR}):
        for op in (256, OP(50), OP(1)):
            got = refa.plain(mode, s, d, op)
            want = [ref.plain(mode, r[:4], r[4:], op) or tuple(r[4:]) for r in rows]
            assert got.tolist() == [list(w) for w in want], (mode, op)
