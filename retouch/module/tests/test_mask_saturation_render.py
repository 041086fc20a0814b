"""Saturation through a gradient mask: one full mask at -100 leaves a
hundredth of the saturation where the gradient covers the image, and the
rest of the picture as it was."""

from test_shape_mask_render import MASK_GRADIENT, PY_SET_GRADIENT_MASK, H, W, channel_gap

from conftest import INFO_OUTPUT_BUFFER

PY_SET_MASK_SATURATION = 101


def colourful():
    return bytes(v for i in range(W * H) for v in (40 + i % 50, 120, 200 - i % 30, 255))


def render(rb, buffers, bridge, tasks, info):
    src, reg = buffers.make(W, H, 4, colourful()), buffers.make(W, H, 4, colourful())
    assert rb.PyRetouchBridge_SetImage(bridge, 1, src) == 0
    assert rb.PyRetouchBridge_RegisterImageRatio(bridge, 1, 2, {}, reg) == 0
    assert rb.PyRetouchBridge_Image_AddEffectInfo(bridge, 1, 2, *info) == 0
    for kind, record in tasks:
        assert rb.PyRetouchBridge_Image_PushTask(bridge, 1, 2, kind, record) == 0
    result = rb.PyRetouchBridge_Image_RunAllTask(bridge, 1, src, 2, reg, (0, 0, W, H, 0.0), INFO_OUTPUT_BUFFER,
                                                 W, H, 4)
    assert result["EditHResult"] == 0 and result["Output"]
    out = rb.PyRetouchBridge_GetOutputBuffer(bridge)
    pixels = buffers.pixels(out)
    buffers.release(out, src, reg)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
    return pixels


def test_full_mask_at_minus_100_leaves_a_hundredth(rb, buffers, bridge):
    gradient = [{"GMMskID": 1, "GMCntXY": (32.0, 24.0), "GMDist": 8.0, "GMAgl": 0.0}]
    task = (PY_SET_MASK_SATURATION, {"LstMaskPerCat": [{"MskID": 1, "MskTyp": MASK_GRADIENT, "MskSat": -100}]})
    out = render(rb, buffers, bridge, [task], (PY_SET_GRADIENT_MASK, gradient))
    covered = [(x, y) for y in range(H) for x in range(W) if x < 24]
    for x, y in covered:
        p = out[(y * W + x) * 4:(y * W + x) * 4 + 3]
        assert max(p) - min(p) <= 4, (x, y, p)
    source = colourful()
    assert channel_gap(out, source, [(x, y) for y in range(H) for x in range(W) if x > 40]) <= 1
