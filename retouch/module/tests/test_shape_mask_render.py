"""A masked exposure through a gradient or an ellipse renders like the global
one where the shape covers the image and leaves the rest as it was."""

from conftest import PY_SET_TONE, render_picture

W, H = 64, 48
PY_SET_GRADIENT_MASK = 106
PY_SET_ELLIPSE_MASK = 140
PY_SET_MASK_TONE = 99
MASK_GRADIENT = 50
MASK_ELLIPSE = 118


def grey_image():
    return bytes([90, 100, 110, 255]) * (W * H)


def render(rb, buffers, bridge, image, info, tasks):
    return render_picture(rb, buffers, bridge, image, grey_image(), W, H, tasks, info)


def channel_gap(a, b, where):
    return max(abs(a[(y * W + x) * 4 + c] - b[(y * W + x) * 4 + c]) for x, y in where for c in range(3))


def masked_tone(kind):
    return (PY_SET_MASK_TONE, {"LstMaskPerCat": [{"MskID": 1, "MskTyp": kind, "MskTnXpo": 1.0}]})


def test_shaped_exposure_renders_inside_the_shape_only(rb, buffers, bridge):
    whole = render(rb, buffers, bridge, 1, None, [(PY_SET_TONE, {"Xpo": 1.0})])
    grey = grey_image()
    everywhere = [(x, y) for y in range(H) for x in range(W)]
    assert channel_gap(whole, grey, everywhere) > 20  # the stop is visible

    gradient = [{"GMMskID": 1, "GMCntXY": (32.0, 24.0), "GMDist": 8.0, "GMAgl": 0.0}]
    graded = render(rb, buffers, bridge, 2, (PY_SET_GRADIENT_MASK, gradient), [masked_tone(MASK_GRADIENT)])
    assert channel_gap(graded, whole, [(x, y) for x, y in everywhere if x < 24]) <= 1
    assert channel_gap(graded, grey, [(x, y) for x, y in everywhere if x > 40]) <= 1

    # Semi-axes 12 and 8 at (32, 24): full well inside, untouched outside the
    # 24 x 16 box.
    ellipse = [{"EllipseMskID": 1, "EllipseMskXY": (32, 24), "EllipseMskRadius": (12, 8),
                "EllipseMskAngle": 0.0, "EllipseMskFeather": 0.0}]
    shaped = render(rb, buffers, bridge, 3, (PY_SET_ELLIPSE_MASK, ellipse), [masked_tone(MASK_ELLIPSE)])
    inside = [(x, y) for x, y in everywhere if ((x - 32) / 12) ** 2 + ((y - 24) / 8) ** 2 < 0.5]
    outside = [(x, y) for x, y in everywhere if not (20 <= x < 44 and 16 <= y < 32)]
    assert channel_gap(shaped, whole, inside) <= 1
    assert channel_gap(shaped, grey, outside) <= 1
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
