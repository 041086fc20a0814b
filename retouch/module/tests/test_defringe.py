"""Automatic defringe from the scripts: the panel's two values measured on
a registered picture."""

W, H = 64, 48


def test_auto_defringe_of_a_flat_grey_proposes_the_least_width_and_level(rb, buffers, bridge):
    data = bytes([64, 64, 64, 255]) * (W * H)
    src = buffers.make(W, H, 4, data)
    reg = buffers.make(W, H, 4, data)
    assert rb.PyRetouchBridge_SetImage(bridge, 1, src) == 0
    assert rb.PyRetouchBridge_RegisterImageRatio(bridge, 1, 2, {"ImageScale": 1.0}, reg) == 0
    # No edge: width 1; the grey's brightness is below the lowest level.
    assert rb.PyRetouchBridge_Detect_AutoDefringe(bridge, 1, 2) == {"DFAmnt": 1, "DFHL": 53}
    buffers.release(src, reg)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
