"""Blur through a brush: the blur brush is drawn inverted, so the stroke
keeps its pixels and the picture around it softens; alpha stays."""

import math

from test_brush_render import CORE, CX, CY, render

PY_SET_PEBLUR = 130
BLUR = {"PEBlurMskID": 5, "PEBlurLevel": 50.0}
# Level 50 reaches half a percent of the longer side: radius 1 on 200 pixels.
W, H = 200, 24


def stripes():
    return b"".join(bytes([40, 60, 80, 255]) if (x // 2) % 2 else bytes([200, 180, 160, 255])
                    for y in range(H) for x in range(W))


def test_blur_softens_the_picture_and_spares_the_stroke(rb, buffers, bridge):
    source = stripes()
    blurred = render(rb, buffers, bridge, 1, [(PY_SET_PEBLUR, BLUR)], picture=source, size=(W, H))

    def gap(where):
        return max(abs(blurred[(y * W + x) * 4 + c] - source[(y * W + x) * 4 + c]) for x, y in where for c in range(3))

    core = [(x, y) for y in range(H) for x in range(W) if math.hypot(x - CX, y - CY) <= CORE]
    away = [(x, y) for y in range(H) for x in range(60, W)]
    assert gap(core) <= 1
    assert gap(away) > 40
    assert all(blurred[i * 4 + 3] == 255 for i in range(W * H))
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
