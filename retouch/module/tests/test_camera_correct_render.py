"""Camera-profile correction from the scripts: a profile keeps greys grey,
and a profile of neutral cells with its sliders at zero leaves the picture
as it was, within the working conversions' rounding."""

import test_white_balance as white_balance

PY_SET_CAMERA_CORRECTION = 31
W, H = 27, 13
DIVISIONS = (6, 3, 4)


def render(rb, buffers, bridge, data, setting):
    return white_balance.render(rb, buffers, bridge, data, 4, setting, PY_SET_CAMERA_CORRECTION, (W, H))


def profile(cell, blacks=0, contrast=0):
    nh, ns, nv = DIVISIONS
    cells = [(h, s, v) + cell(h, s, v) for h in range(nh) for s in range(ns) for v in range(nv)]
    return {"CCDivHue": nh, "CCDivSat": ns, "CCDivVal": nv, "CCVAdj": (0.0, 0, blacks, contrast),
            "CCParam": cells, "CCVersion": 2}


def colours():
    return bytes(((x * 37 + y * 11 + c * 85) & 255 if c < 3 else 255)
                 for y in range(H) for x in range(W) for c in range(4))


def test_greys_stay_grey(rb, buffers, bridge):
    greys = bytes(v for i in range(W * H) for v in ((i * 7) & 255,) * 3 + (255,))
    turned = profile(lambda h, s, v: (1500 * (h + 1), 1.6, 1.0), blacks=20, contrast=35)
    out = render(rb, buffers, bridge, greys, turned)
    assert out != greys, "the value curve changes the levels"
    for i in range(0, len(out), 4):
        assert out[i] == out[i + 1] == out[i + 2], (i // 4, out[i:i + 4])


def test_neutral_profile_keeps_the_picture(rb, buffers, bridge):
    data = colours()
    out = render(rb, buffers, bridge, data, profile(lambda h, s, v: (0, 1.0, 1.0)))
    worst = max(abs(a - b) for i, (a, b) in enumerate(zip(out, data)) if i % 4 != 3)
    assert worst <= 1, worst
    # A profile that does turn hues changes the same picture.
    turned = render(rb, buffers, bridge, data, profile(lambda h, s, v: (2000, 0.7, 1.0)))
    assert max(abs(a - b) for a, b in zip(turned, data)) > 10
