"""The checked-in brush planes are the reference's output."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import brush_reference as ref  # noqa: E402


def test_planes_are_the_references_output():
    with open(os.path.join(HERE, "brush_reference_planes.inc")) as f:
        assert f.read() == ref.source()


def test_pen_of_four_has_a_soft_corner_and_a_full_disc():
    d_side, plane = ref.pattern(ref.PEN, 4, 0, 255)
    assert d_side == 4
    corners = {0, 3, 12, 15}
    assert [plane[k] for k in sorted(corners)] == [ref.BRUSH_CURVE[211]] * 4 == [5] * 4
    assert all(plane[k] == 255 for k in range(16) if k not in corners)
