"""The box-blur reference against the values the mask blur is pinned to,
and its running sum against the direct window mean."""
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import boxblur_reference as ref  # noqa: E402


def test_full_masks_fade_at_the_border():
    for value, inner, edge, corner, bits in ((255, 255, 170, 113, 8), (65535, 65535, 43690, 29127, 16)):
        out = ref.box_blur([[value] * 9 for _ in range(9)], 1, bits)
        assert out[4][4] == inner and out[0][4] == edge and out[4][8] == edge
        assert out[0][0] == out[8][8] == corner


def test_a_single_pixel_spreads_over_its_window():
    plane = [[0] * 21 for _ in range(21)]
    plane[10][10] = 255
    assert ref.box_line(plane[10], 2)[8:13] == [51] * 5
    out = ref.box_blur(plane, 2)
    for y in range(21):
        for x in range(21):
            assert out[y][x] == (10 if abs(x - 10) <= 2 and abs(y - 10) <= 2 else 0)


def test_radius_clamp_and_feather():
    assert ref.clamp_radius(7, 10, 20) == 4
    assert ref.clamp_radius(10, 10, 20) == 4
    rng = random.Random(3)
    plane = [[rng.randrange(256) for _ in range(10)] for _ in range(20)]
    assert ref.feather(plane, 7) == ref.blur(ref.blur(plane, 4), 4)
    assert ref.box_blur([[5] * 50], 3) == [[5] * 50]


def test_running_sum_is_the_direct_window_mean():
    rng = random.Random(5)
    for r in (1, 2, 7, 40):
        line = [rng.randrange(65536) for _ in range(2 * r + 30)]
        k = 1.0 / (2 * r + 1)
        direct = [int(sum(line[max(0, x - r):x + r + 1]) * k + 0.5) for x in range(len(line))]
        assert ref.box_line(line, r, bits=16) == direct


def test_single_precision_middle_agrees_below_the_bounds_and_differs_by_at_most_one():
    rng = random.Random(9)
    for bits, radii in ((8, (1, 5, 40, 200)), (16, (1, 5, 31))):
        for r in radii:
            line = [rng.randrange(1 << bits) for _ in range(2 * r + 200)]
            assert ref.box_line(line, r, True, bits) == ref.box_line(line, r, False, bits)
    # Radius 100: a window sum of 6926159 rounds across a half in single
    # precision (34458.502... as 34459 in double, 34458 in float).
    line = [34458] * 400
    line[200] = 34559
    a, b = ref.box_line(line, 100, True, 16), ref.box_line(line, 100, False, 16)
    assert all(abs(p - q) <= 1 for p, q in zip(a, b))
    assert sum(p != q for p, q in zip(a, b)) > 0
