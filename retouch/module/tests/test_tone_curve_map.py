"""The tone weights a script reads back after a tone-curve render: the
pixel's middle channel value, then its red, green and blue, each as a
fraction of the 16-bit ProPhoto full scale."""

from conftest import INFO_OUTPUT_BUFFER, pattern

PY_SET_TONE_CURVE = 23
INFO_TONE_CURVE_TAT_MAP = 32
W, H = 100, 80


def test_tone_weights_of_a_tone_curve_render(rb, buffers, bridge):
    # A picture whose pixels all differ, so that the points read fall on
    # darks, middles and lights alike.
    picture = pattern(W, H, 4)
    src, reg = buffers.make(W, H, 4, picture), buffers.make(W, H, 4, picture)
    try:
        assert rb.PyRetouchBridge_SetImage(bridge, 1, src) == 0
        assert rb.PyRetouchBridge_RegisterImageRatio(bridge, 1, 2, {"ImageScale": 1.0}, reg) == 0
        curve = {"TCurvSD": -20, "TCurvL": 20, "TCurvHL": 10, "TCurvD": -10}
        assert rb.PyRetouchBridge_Image_PushTask(bridge, 1, 2, PY_SET_TONE_CURVE, curve) == 0
        result = rb.PyRetouchBridge_Image_RunAllTask(bridge, 1, src, 2, reg, None,
                                                     INFO_OUTPUT_BUFFER | INFO_TONE_CURVE_TAT_MAP, W, H, 4)
        assert result["EditHResult"] == 0 and result["Output"] == 1
        buffers.release(rb.PyRetouchBridge_GetOutputBuffer(bridge))
        seen = set()
        for x, y in ((10, 10), (48, 36), (90, 70)):
            weights = rb.PyRetouchBridge_Query_ToneTATMapInfo(bridge, 1, 2, x, y)
            assert weights is not None and len(weights) == 4, (x, y, weights)
            assert all(0.0 <= w <= 1.0 for w in weights), (x, y, weights)
            assert weights[0] == sorted(weights[1:])[1], (x, y, weights)
            # Distinct pixels of the pattern give distinct weights.
            seen.add(weights)
        assert len(seen) == 3, seen
    finally:
        buffers.release(src, reg)
