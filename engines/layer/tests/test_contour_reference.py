"""The checked-in bit pins are the reference's output, and the reference
itself keeps the ellipse's promises."""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import contour_reference as ref  # noqa: E402


def test_pins_are_the_references_output():
    with open(os.path.join(HERE, "contour_reference_pins.inc")) as f:
        assert f.read() == ref.pins()


def test_counts_and_points_on_the_ellipse():
    for (w, h), n in (((10, 10), 4), ((11, 11), 8), ((100, 60), 64), ((60, 100), 32), ((200, 200), 128)):
        pts = ref.ellipse_points((0.0, 0.0), (float(w), float(h)))
        assert len(pts) == n
        for x, y in pts:
            u, v = (x - w / 2) / (w / 2), (y - h / 2) / (h / 2)
            assert abs(math.hypot(u, v) - 1) < 1e-5
