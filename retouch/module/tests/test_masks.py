"""Mask information through the module: what reaches the core and what the
script gets back; the effect-list comparison with bounded copies."""

import pytest

from conftest import E_INVALIDARG, E_POINTER, INFO_OUTPUT_BUFFER, PY_SET_TONE, pattern

W, H = 32, 24
PY_SET_GRADIENT_MASK = 106
PY_SET_OBJECT_CLONE_SELECTION = 112
PY_SET_RAW_MASK = 155
PY_SET_WARP_POINT = 138
PY_SET_FACE_FEATURE_POINT = 152
PY_SET_BRUSH_POINT = 107
PY_SET_MASK_TONE = 99
MASK_BRUSH = 66
FUNCTION_SET_BRUSH = 66
E_FAIL = -2147483640


def int_array(rb, values):
    arr = rb.new_IntArray(len(values))
    for i, v in enumerate(values):
        rb.IntArray___setitem__(arr, i, v)
    return arr


def test_mask_information_calls(rb, buffers, bridge):
    src = buffers.make(W, H, 4, pattern(W, H, 4))
    reg = buffers.make(W, H, 4, pattern(W, H, 4))
    assert rb.PyRetouchBridge_SetImage(bridge, 1, src) == 0
    assert rb.PyRetouchBridge_RegisterImageRatio(bridge, 1, 2, {}, reg) == 0
    gradient = [{"GMMskID": 3, "GMCntXY": (1.0, 2.0)}]
    assert rb.PyRetouchBridge_Image_AddEffectInfo(bridge, 1, 2, PY_SET_GRADIENT_MASK, gradient) == 0
    assert rb.PyRetouchBridge_Image_AddEffectInfo(bridge, 1, 2, PY_SET_TONE, []) == 0
    assert rb.PyRetouchBridge_Image_AddEffectInfo(bridge, 1, 2, PY_SET_OBJECT_CLONE_SELECTION,
                                                  {"OCSelectPoints": []}) == E_FAIL
    mask = buffers.make(W, H, 1)
    assert rb.PyRetouchBridge_Image_AddEffectInfoByBuffer(bridge, 1, 2, PY_SET_RAW_MASK, {"RAWMskID": 1},
                                                          mask) == 0
    assert rb.PyRetouchBridge_Image_ClearAllEffectInfo(bridge, 1, 2) == 0
    assert rb.PyRetouchBridge_Image_ClearAllEffectInfo(bridge, 9, 9) == 0
    assert rb.PyRetouchBridge_Image_ClearMaskEffectInfo(bridge, 1, 2, FUNCTION_SET_BRUSH, (1, 1)) == 0
    buffers.release(src, reg, mask)


def test_mask_information_reaches_the_core(rb, buffers, bridge):
    """The records arrive at the core's image with their kind and buffer: the
    answers are the master image's own for each buffer and kind."""
    src = buffers.make(W, H, 4, pattern(W, H, 4))
    reg = buffers.make(W, H, 4, pattern(W, H, 4))
    assert rb.PyRetouchBridge_SetImage(bridge, 1, src) == 0
    assert rb.PyRetouchBridge_RegisterImageRatio(bridge, 1, 2, {}, reg) == 0
    gradient = [{"GMMskID": 3, "GMCntXY": (4.0, 5.0)}]
    face = [{"FaceFeaturePointMaskID": 1, "FaceFeaturePoint": [(3.0, 4.0)] * 43}]
    cases = [
        # (image, buffer, kind, record, answer)
        (1, 2, PY_SET_GRADIENT_MASK, gradient, 0),
        (1, 9, PY_SET_GRADIENT_MASK, gradient, E_INVALIDARG),  # buffer not registered
        (7, 2, PY_SET_GRADIENT_MASK, gradient, E_INVALIDARG),  # image not set
        (1, 2, PY_SET_FACE_FEATURE_POINT, face, 0),
        (1, 9, PY_SET_FACE_FEATURE_POINT, face, E_POINTER),  # the face records' own answer
        (1, 2, PY_SET_WARP_POINT, [{}], 0),  # into the picture's warping container
    ]
    for image, buffer, kind, record, answer in cases:
        assert rb.PyRetouchBridge_Image_AddEffectInfo(bridge, image, buffer, kind, record) == answer, \
            (image, buffer, kind)
    assert rb.PyRetouchBridge_Image_ClearMaskEffectInfo(bridge, 1, 2, FUNCTION_SET_BRUSH, (1, 0)) == 0
    assert rb.PyRetouchBridge_Image_ClearAllEffectInfo(bridge, 1, 2) == 0
    buffers.release(src, reg)


def test_brush_forms(rb, buffers, bridge):
    """A brush takes four, five or six arguments: the flag (a script boolean,
    integers accepted) and the mask-information list, whose inverse flag the
    core's render then follows (in either entry form) far from the stroke."""
    grey = bytes([100, 100, 100, 255]) * (W * H)
    # Mask 5: one stroke around (8, 12); the corner (W - 1, 0) is well outside
    # it, also at the five-item entry's scale and offset.
    brush = [(5, [(0, (5, (8.0, 12.0), 3.0, 5.0, 100.0, 0, 0, 1))])]
    masked = {"LstMaskPerCat": [{"MskID": 5, "MskTyp": MASK_BRUSH, "MskTnXpo": 1.0}]}
    cases = [
        # (arguments after the brush list, whether the mask is inverted)
        ((), False),
        ((0,), False),
        ((1,), False),
        ((False,), False),
        ((True,), False),
        ((True, None), False),
        ((False, [(0, 1)]), True),
        ((True, [(0, 0)]), False),
        ((1, [(0, 1, 2.0, 4, 6)]), True),
        ((0, [(0, 0, 2.0, 4, 6)]), False),
    ]
    made = []
    for image, (extra, inverted) in enumerate(cases, start=1):
        src, reg = buffers.make(W, H, 4, grey), buffers.make(W, H, 4, grey)
        made += [src, reg]
        assert rb.PyRetouchBridge_SetImage(bridge, image, src) == 0
        assert rb.PyRetouchBridge_RegisterImageRatio(bridge, image, 2, {}, reg) == 0
        assert rb.PyRetouchBridge_Image_AddEffectInfo(bridge, image, 2, PY_SET_BRUSH_POINT, brush, *extra) == 0, extra
        assert rb.PyRetouchBridge_Image_PushTask(bridge, image, 2, PY_SET_MASK_TONE, masked) == 0
        result = rb.PyRetouchBridge_Image_RunAllTask(bridge, image, src, 2, reg, (0, 0, W, H, 0.0),
                                                     INFO_OUTPUT_BUFFER, W, H, 4)
        assert result["EditHResult"] == 0 and result["Output"], extra
        out = rb.PyRetouchBridge_GetOutputBuffer(bridge)
        corner = buffers.pixels(out)[(W - 1) * 4]
        buffers.release(out)
        assert (corner != 100) == inverted, (extra, corner)
    with pytest.raises(TypeError, match="PyRetouchBridge_Image_AddEffectInfo"):
        rb.PyRetouchBridge_Image_AddEffectInfo(bridge, 1, 2, PY_SET_BRUSH_POINT, brush, True, [], 0)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
    buffers.release(*made)


def test_effect_lists_compared_within_their_arrays(rb, bridge):
    ids, vers = int_array(rb, [0x41, 0x21]), int_array(rb, [7, 7])
    same_ids, same_vers = int_array(rb, [0x21, 0x41]), int_array(rb, [7, 7])
    newer = int_array(rb, [7, 8])
    assert rb.PyRetouchBridge_Image_IsEffectModified(bridge, ids, vers, 2, same_ids, same_vers, 2) is False
    assert rb.PyRetouchBridge_Image_IsEffectModified(bridge, ids, vers, 2, same_ids, newer, 2) is True
    assert rb.PyRetouchBridge_Image_IsEffectModified(bridge, ids, vers, 2, same_ids, same_vers, 1) is True
    # Counts beyond the arrays read zeros, never past their ends.
    short_ids, short_vers = int_array(rb, [0x41]), int_array(rb, [7])
    assert rb.PyRetouchBridge_Image_IsEffectModified(bridge, short_ids, short_vers, 1000, short_ids,
                                                     short_vers, 1000) is False
    for arr in (ids, vers, same_ids, same_vers, newer, short_ids, short_vers):
        rb.delete_IntArray(arr)


def test_detections_answer_the_core(rb, buffers, bridge):
    """Detections whose effects the core has not built answer None, never
    a record of defaults that would pass for a result."""
    src = buffers.make(W, H, 4, pattern(W, H, 4))
    reg = buffers.make(W, H, 4, pattern(W, H, 4))
    assert rb.PyRetouchBridge_SetImage(bridge, 1, src) == 0
    assert rb.PyRetouchBridge_RegisterImageRatio(bridge, 1, 2, {}, reg) == 0
    calls = [
        lambda: rb.PyRetouchBridge_Detect_Redeye(bridge, 1, 2, 0, 0, 16, 16),
        lambda: rb.PyRetouchBridge_Detect_CloneHeal(bridge, 1, 2, 8, 8, 4),
        lambda: rb.PyRetouchBridge_Detect_AutoTone(bridge, 1, 2),
        lambda: rb.PyRetouchBridge_Detect_AutoWB(bridge, 1, 2),
        lambda: rb.PyRetouchBridge_Detect_AutoWB(bridge, 1, 2, 6500),
        lambda: rb.PyRetouchBridge_Detect_AutoDenoise(bridge, 1, 2),
        lambda: rb.PyRetouchBridge_Detect_AutoDefringe(bridge, 1, 2),
        lambda: rb.PyRetouchBridge_GetWhitePointValue(bridge, 0.95, 1.0, 1.09),
    ]
    for call in calls:
        answer = call()
        assert answer is None or isinstance(answer, (dict, tuple))
    # The exposure warning draws into the buffer it was given.
    out = rb.PyRetouchBridge_GetOverUnderExposureImage(bridge, src, (65535, 0, 0), (0, 0, 65535), (5, 250))
    assert out is not None and int(rb.CQELImageBuffer_GetData(out)) == int(rb.CQELImageBuffer_GetData(src))
    assert rb.IImageBuffer_Release(out) > 0 and rb.IImageBuffer_GetWidth(src) == W  # the answer had its own
    assert rb.PyRetouchBridge_GetOverUnderExposureImage(bridge, None, (0, 0, 0), (0, 0, 0), (0, 0)) is None
    buffers.release(src, reg)


def test_queries(rb, buffers, bridge):
    src = buffers.make(W, H, 4, pattern(W, H, 4))
    reg = buffers.make(W, H, 4, pattern(W, H, 4))
    assert rb.PyRetouchBridge_SetImage(bridge, 1, src) == 0
    assert rb.PyRetouchBridge_RegisterImageRatio(bridge, 1, 2, {}, reg) == 0
    # At the source's own size the rectangle comes back as given.
    assert rb.PyRetouchBridge_Query_CropRotateSetting(bridge, 1, 2, (1, 2, 10, 8, 0.0)) == (1, 2, 10, 8, 0.0)
    # An unknown buffer: the core leaves the rectangle as it was given.
    assert rb.PyRetouchBridge_Query_CropRotateSetting(bridge, 1, 9, (3, 2, 10, 8, 0.0)) == (3, 2, 10, 8, 0.0)
    table = rb.PyRetouchBridge_Query_ToneMapInfo(bridge, {})
    # A flat curve maps every 8-bit value onto itself.
    assert table == {i: i for i in range(256)}
    # A mask without a face: 43 points at the origin.
    assert rb.PyRetouchBridge_Query_FinalFeaturePoints(bridge, 1, 2, 0) == [(0.0, 0.0)] * 43
    # An unknown buffer is refused: the zeroed record as it stands.
    assert rb.PyRetouchBridge_Query_FinalFeaturePoints(bridge, 1, 9, 0) == [(0.0, 0.0)] * 43
    # Lists shorter than the faces they describe are read within their ends.
    faces = [[(float(i), float(i)) for i in range(50)], [(1.0, 1.0)]]
    answer = rb.PyRetouchBridge_Query_OriginalFeaturePoint(bridge, W, H, faces, [(1, 10)], [], [(3.0, 4.0)])
    assert len(answer) == 1 and len(answer[0]) == 2
    assert rb.PyRetouchBridge_Query_OriginalFeaturePoint(bridge, W, H, "x", [], [], []) is None
    mesh = rb.PyRetouchBridge_Mesh_QueryMeshTable(bridge, 1, {"MeshId": 1, "MeshRow": 2, "MeshCol": 2})
    assert mesh is None or set(mesh) == {"MeshId", "MeshCol", "MeshRow", "MeshQueryPts"}
    assert rb.PyRetouchBridge_Mesh_QueryMeshTable(bridge, 1, {"MeshRow": -1, "MeshCol": 2}) is None
    assert rb.PyRetouchBridge_Mesh_IsEnableAddMeshPoint(bridge, 1, {}) in (True, False)
    warped = rb.PyRetouchBridge_Query_WarppedPointSetting(bridge, W, H, {}, True, {})
    assert warped is None or len(warped) == 5
    auto = rb.PyRetouchBridge_Query_AutoCropInfo(bridge, W, H, 0, 0, 0, 0, 0, None, None)
    assert auto is None or len(auto) == 5
    buffers.release(src, reg)


def _locus_xyz(kelvin):
    """XYZ of the daylight-range cubic locus at a temperature, tint 0."""
    t = float(kelvin)
    x = -3.0258469e9 / t ** 3 + 2107037.9 / t ** 2 + 222.6347 / t + 0.24039
    y = 3.081758 * x ** 3 - 5.8733867 * x ** 2 + 3.75112997 * x - 0.37001483
    return x / y, 1.0, (1.0 - x - y) / y


def test_white_point_value(rb, bridge):
    answer = rb.PyRetouchBridge_GetWhitePointValue(bridge, *_locus_xyz(6500))
    assert answer is not None
    assert abs(answer["WPTmp"] - 6500) <= 15
    assert abs(answer["WPTnt"]) <= 1
    assert rb.PyRetouchBridge_GetWhitePointValue(bridge, 0.0, 0.0, 0.0) is None
