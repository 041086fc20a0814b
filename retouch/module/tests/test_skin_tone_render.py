"""Skin tone through the module: the analysis finds the skin around the
dropper and the effect moves it towards the target, the rest of the picture
and alpha staying; with the mask shown, alpha carries the skin mask and the
colours stay."""

from conftest import render_picture

PY_SET_SKIN_TONE = 141
W, H = 40, 24
SKIN, BLUE = bytes([120, 150, 210, 255]), bytes([200, 90, 40, 255])
TONE = {"SKTMskID": 6, "SKTSrcRGB": (0, 40000, 30000, 25000), "SKTDstRGB": (0, 46000, 29000, 22000),
        "SKTThrhld": 40.0, "SKTAmt": 100.0, "SKTWth": 10.0, "SKTTnt": 0.0, "SKTWtn": 0.0, "SKTDrpPos": (8, 12)}


def picture():
    """Skin on the left half, a deep blue on the right."""
    return b"".join(SKIN if x < W // 2 else BLUE for y in range(H) for x in range(W))


def gap(a, b, columns, channels=range(3)):
    return max(abs(a[(y * W + x) * 4 + c] - b[(y * W + x) * 4 + c]) for y in range(H) for x in columns
               for c in channels)


def test_skin_moves_towards_the_target_and_the_rest_stays(rb, buffers, bridge):
    source = picture()
    toned = render_picture(rb, buffers, bridge, 1, source, W, H, [(PY_SET_SKIN_TONE, TONE)])
    # Further from the edge than the mask's softening reaches.
    assert gap(toned, source, range(0, 12)) > 3
    assert gap(toned, source, range(28, W)) <= 1
    assert all(toned[i * 4 + 3] == 255 for i in range(W * H))
    rb.PyRetouchBridge_ReleaseAllImage(bridge)


def test_the_mask_preview_writes_alpha_only(rb, buffers, bridge):
    source = picture()
    shown = render_picture(rb, buffers, bridge, 1, source, W, H, [(PY_SET_SKIN_TONE, dict(TONE, SKTShwMsk=1))])
    assert gap(shown, source, range(W)) <= 1
    assert min(shown[(y * W + x) * 4 + 3] for y in range(H) for x in range(0, 12)) >= 250
    assert max(shown[(y * W + x) * 4 + 3] for y in range(H) for x in range(28, W)) == 0
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
