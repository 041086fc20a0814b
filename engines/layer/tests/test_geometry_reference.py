"""The checked-in bit pins are the reference's output, and the reference
itself keeps the generators' promises."""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import geometry_reference as ref  # noqa: E402


def test_pins_are_the_references_output():
    with open(os.path.join(HERE, "geometry_reference_pins.inc")) as f:
        assert f.read() == ref.pins()


def test_reference_points_lie_on_their_circles():
    c, v, n = ref.POLYGON
    pts = ref.polygon_points(c, v, n)
    assert len(pts) == n
    r = math.hypot(v[0] - c[0], v[1] - c[1])
    for x, y in pts:
        assert abs(math.hypot(x - c[0], y - c[1]) - r) < 1e-3
    assert abs(pts[0][0] - v[0]) < 1e-4 and abs(pts[0][1] - v[1]) < 1e-4
    assert ref.polygon_points((0, 0), (2, 0), 6) is None
