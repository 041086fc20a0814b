"""Eye enlargement and face thinning render through the bridge on a face
whose points were pushed as feature points: the face changes, the picture
away from it stays, amounts of 0 give the input back, and a point of an
enlarged eye maps back toward the eye's centre."""

from conftest import render_picture

PY_SET_EYE_ENLARGE = 149
PY_SET_FACE_THINNING = 150
PY_SET_FACE_FEATURE_POINT = 152
W, H = 160, 140
CX, CY = 80.0, 40.0


def at(dx, dy):
    return (CX + dx, CY + dy)


def face_points():
    # The 43 points in the bridge's order: brows, left eye, right brow and
    # eye, nose, mouth, outline, the mouth's inner points.
    brow = [at(-22, -10), at(-14, -13), at(-6, -10), at(-14, -8)]
    left_eye = [at(-20, 0), at(-14, -3), at(-8, 0), at(-14, 3), at(-14, 0)]
    right_brow = [at(6, -10), at(14, -13), at(22, -10), at(14, -8)]
    right_eye = [at(8, 0), at(14, -3), at(20, 0), at(14, 3), at(14, 0)]
    nose = [at(-5, 18), at(0, 10), at(5, 18), at(0, 20)]
    mouth = [at(-10, 35), at(0, 32), at(0, 34), at(10, 35), at(0, 38), at(0, 40)]
    outline = [at(0, 55), at(-35, 2), at(-33, 15), at(-30, 20), at(-22, 40), at(35, 2), at(33, 15),
               at(30, 20), at(22, 40)]
    inner = [at(4, 34), at(-4, 34), at(4, 37), at(-4, 37), at(-4, 33), at(4, 33)]
    points = brow + left_eye + right_brow + right_eye + nose + mouth + outline + inner
    assert len(points) == 43
    return points


def picture():
    # Stripes in every direction, so that any warp shows; alpha varying.
    def px(x, y):
        return ((7 * x + 3 * y) % 256, (5 * y) % 256, (11 * x) % 256, 200 + (x + y) % 50)
    return bytes(v for y in range(H) for x in range(W) for v in px(x, y))


def faces_info():
    return (PY_SET_FACE_FEATURE_POINT, [{"FaceFeaturePointMaskID": 1, "FaceFeaturePoint": face_points()}])


def tasks(eyes, thinning):
    return [(PY_SET_EYE_ENLARGE, {"LstMaskPerCat": [{"EyeEnlargeMaskID": 1, "EyeEnlargeAmount": eyes}]}),
            (PY_SET_FACE_THINNING, {"LstMaskPerCat": [{"FaceThinningMaskID": 1, "FaceThinningAmount": thinning}]})]


def pixel(data, x, y):
    i = (y * W + x) * 4
    return data[i:i + 4]


def test_the_face_changes_and_the_rest_stays(rb, buffers, bridge):
    before = picture()
    out = render_picture(rb, buffers, bridge, 1, before, W, H, tasks(90, 90), faces_info())
    changed = [(x, y) for y in range(H) for x in range(W) if pixel(out, x, y) != pixel(before, x, y)]
    assert changed, "nothing was reshaped"
    # Around the eyes and across the cheeks; nothing in the picture's far corners.
    assert any(abs(x - (CX - 14)) < 6 and abs(y - CY) < 6 for x, y in changed)
    for x, y in [(0, 0), (W - 1, 0), (0, H - 1), (W - 1, H - 1)]:
        assert pixel(out, x, y) == pixel(before, x, y)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)


def test_amounts_of_zero_give_the_input(rb, buffers, bridge):
    before = picture()
    out = render_picture(rb, buffers, bridge, 1, before, W, H, tasks(0, 0), faces_info())
    assert out == before
    rb.PyRetouchBridge_ReleaseAllImage(bridge)


def test_an_enlarged_eye_point_maps_back_toward_the_eye(rb, bridge):
    eye = (CX - 14, CY)
    shown = (eye[0] + 4.0, eye[1] + 1.0)
    answer = rb.PyRetouchBridge_Query_OriginalFeaturePoint(bridge, W, H, [face_points()], [(1, 0)], [(1, 90)],
                                                           [shown])
    assert answer is not None and len(answer) == 1
    x, y = answer[0]

    def dist(p):
        return ((p[0] - eye[0]) ** 2 + (p[1] - eye[1]) ** 2) ** 0.5
    assert dist((x, y)) < dist(shown) - 0.1
    # Without an amount the point stays where it is.
    same = rb.PyRetouchBridge_Query_OriginalFeaturePoint(bridge, W, H, [face_points()], [(1, 0)], [(1, 0)], [shown])
    assert same == [shown]
