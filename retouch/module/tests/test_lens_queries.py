"""The lens-correction queries from a script: the automatic crop and a marker
moved through the correction reach the core's lens effect."""

import pytest


@pytest.mark.parametrize("manual, expected", [
    # Colour fringes only: the crop search ends at its smallest inset.
    ((0, 0, 0, 20, 0), (3, 3, 93, 73, 0.0)),
    # Distortion that reads inward leaves the whole image.
    ((-30, 0, 0, 0, 0), (0, 0, 100, 80, 0.0)),
])
def test_auto_crop(rb, bridge, manual, expected):
    assert rb.PyRetouchBridge_Query_AutoCropInfo(bridge, 100, 80, *manual, None, None) == expected


def test_auto_crop_of_a_barrel_correction_lies_inside(rb, bridge):
    left, top, width, height, angle = rb.PyRetouchBridge_Query_AutoCropInfo(bridge, 100, 80, 50, 0, 0, 0, 0,
                                                                            None, None)
    assert 3 < left and 3 < top and left + width < 100 and top + height < 80 and angle == 0.0


def test_warped_point(rb, bridge):
    lens = {"LCDist": 40}
    # Only the centre moves when there is no radius, distance or angle.
    x, y, radius, distance, angle = rb.PyRetouchBridge_Query_WarppedPointSetting(
        bridge, 100, 80, lens, False, {"WarpPtXY": (10, 12)})
    assert (x, y) != (10, 12)
    assert (radius, distance, angle) == (-1, -1.0, -1.0)
    # Without a correction the marker stays where it is.
    assert rb.PyRetouchBridge_Query_WarppedPointSetting(
        bridge, 100, 80, {}, True, {"WarpPtXY": (10, 12), "WarpPtRadius": 5}) == (10, 12, 5, -1.0, -1.0)
    # A radius follows the stretch of the perspective at the corner.
    moved = rb.PyRetouchBridge_Query_WarppedPointSetting(
        bridge, 100, 80, {"LCVer": 100, "LCHor": 100}, True, {"WarpPtXY": (1, 1), "WarpPtRadius": 16})
    assert 16 < moved[2] < 32
