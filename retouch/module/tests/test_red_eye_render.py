"""A red-eye recovery record renders through the bridge: the pupil turns a
dark neutral, and pixels outside the outer ellipse and every alpha stay."""

from conftest import render_picture

PY_SET_REDEYERECOVERY = 110
W, H = 32, 28
CENTRE, INNER, OUTER = (15, 13), 4, 7


def picture():
    # A red disc on a textured background, alpha varying.
    def px(x, y):
        if (x - CENTRE[0]) ** 2 + (y - CENTRE[1]) ** 2 <= 25:
            return (20, 30, 230, 200 + x % 50)
        return ((5 * x) % 256, (9 * y + x) % 256, 120, 150 + y)
    return bytes(v for y in range(H) for x in range(W) for v in px(x, y))


def test_the_pupil_turns_neutral_and_the_rest_stays(rb, buffers, bridge):
    eye = {"Cnt": CENTRE, "ISXY": (INNER, INNER), "OSXY": (OUTER, OUTER), "Dkn": 100, "Agl": 0.0}
    out = render_picture(rb, buffers, bridge, 1, picture(), W, H, [(PY_SET_REDEYERECOVERY, eye)])
    before = picture()
    for y in range(H):
        for x in range(W):
            i = (y * W + x) * 4
            assert out[i + 3] == before[i + 3], (x, y)
            if (x - CENTRE[0]) ** 2 + (y - CENTRE[1]) ** 2 > OUTER ** 2:
                assert out[i:i + 3] == before[i:i + 3], (x, y)
    i = (CENTRE[1] * W + CENTRE[0]) * 4
    b, g, r = out[i:i + 3]
    assert max(b, g, r) - min(b, g, r) <= 2 and r < 100, (b, g, r)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
