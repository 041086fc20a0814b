"""A spot record renders through the bridge: the clone copies the source disc
onto the spot, and nothing outside the spot's disc changes."""

import math

from conftest import render_picture

PY_SET_SPOT_REMOVAL = 109
W, H = 36, 24
SRC, DST, RADIUS = (8, 12), (24, 11), 4


def picture():
    # Every pixel differs from its neighbours, so a copy from a wrong place shows.
    return bytes(v for y in range(H) for x in range(W) for v in ((7 * x) % 256, (11 * y + 3 * x) % 256, 200, 255))


def render(rb, buffers, bridge, image, tasks):
    return render_picture(rb, buffers, bridge, image, picture(), W, H, tasks)


def test_a_clone_changes_only_the_destination_disc(rb, buffers, bridge):
    spot = {"SrcXY": SRC, "DstXY": DST, "SptRds": RADIUS, "SptOpa": 100, "SptSty": 0, "SptFtr": 0}
    out = render(rb, buffers, bridge, 1, [(PY_SET_SPOT_REMOVAL, spot)])
    before = picture()
    for y in range(H):
        for x in range(W):
            d = math.hypot(x - DST[0], y - DST[1])
            i = (y * W + x) * 4
            if d >= RADIUS:
                assert out[i:i + 4] == before[i:i + 4], (x, y)
            elif d < RADIUS - 1:
                # The inner disc is the source's, shifted.
                j = ((y - DST[1] + SRC[1]) * W + (x - DST[0] + SRC[0])) * 4
                assert out[i:i + 3] == before[j:j + 3], (x, y)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)


def test_a_heal_keeps_the_surroundings(rb, buffers, bridge):
    spot = {"SrcXY": SRC, "DstXY": DST, "SptRds": RADIUS, "SptOpa": 100, "SptSty": 1, "SptFtr": 2}
    out = render(rb, buffers, bridge, 1, [(PY_SET_SPOT_REMOVAL, spot)])
    before = picture()
    inside = [(x, y) for y in range(H) for x in range(W) if math.hypot(x - DST[0], y - DST[1]) < RADIUS]
    assert any(out[(y * W + x) * 4:(y * W + x) * 4 + 3] != before[(y * W + x) * 4:(y * W + x) * 4 + 3]
               for x, y in inside)
    for y in range(H):
        for x in range(W):
            if math.hypot(x - DST[0], y - DST[1]) >= RADIUS + 2 + 2:
                i = (y * W + x) * 4
                assert out[i:i + 4] == before[i:i + 4], (x, y)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)


def test_spot_records_join_one_list_in_their_order(rb, buffers, bridge):
    # The second spot takes its source from the first one's result.
    first = {"SrcXY": SRC, "DstXY": DST, "SptRds": RADIUS, "SptOpa": 100, "SptSty": 0, "SptFtr": 0}
    second = {"SrcXY": DST, "DstXY": (10, 4), "SptRds": 2, "SptOpa": 100, "SptSty": 0, "SptFtr": 0}
    out = render(rb, buffers, bridge, 1, [(PY_SET_SPOT_REMOVAL, first), (PY_SET_SPOT_REMOVAL, second)])
    before = picture()
    i = (4 * W + 10) * 4
    j = (SRC[1] * W + SRC[0]) * 4
    assert out[i:i + 3] == before[j:j + 3]
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
