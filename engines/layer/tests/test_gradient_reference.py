"""The checked-in curve is the reference's output."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import gradient_reference as ref  # noqa: E402


def test_curve_source_is_the_references_output():
    with open(os.path.join(HERE, "..", "edit", "CurveTable.cpp")) as f:
        assert f.read() == ref.source()
