"""Automatic settings from the scripts: the estimates the core makes on a
registered picture come back as the panels' dictionaries, and a detection
the core cannot run answers None."""

W, H = 32, 24


def registered(rb, buffers, bridge, data):
    src = buffers.make(W, H, 4, data)
    reg = buffers.make(W, H, 4, data)
    assert rb.PyRetouchBridge_SetImage(bridge, 1, src) == 0
    assert rb.PyRetouchBridge_RegisterImageRatio(bridge, 1, 2, {"ImageScale": 1.0}, reg) == 0
    return src, reg


def grey(level):
    return bytes([level, level, level, 255]) * (W * H)


def test_auto_white_balance_of_a_grey_stays_in_the_sliders_range(rb, buffers, bridge):
    src, reg = registered(rb, buffers, bridge, grey(128))
    for white_point in ((5000, 0), (6500, 10)):
        answer = rb.PyRetouchBridge_Detect_AutoWB(bridge, 1, 2, *white_point)
        assert isinstance(answer, dict) and set(answer) == {"Tmp", "Tnt"}, answer
        assert 2000 <= answer["Tmp"] <= 50000 and -300 <= answer["Tnt"] <= 300, answer
    buffers.release(src, reg)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)


def test_auto_tone_brightens_a_dark_picture(rb, buffers, bridge):
    data = bytes(v for i in range(W * H) for v in (20 + i % 17, 24 + i % 13, 22 + i % 11, 255))
    src, reg = registered(rb, buffers, bridge, data)
    answer = rb.PyRetouchBridge_Detect_AutoTone(bridge, 1, 2)
    assert isinstance(answer, dict) and len(answer) == 7, answer
    assert answer["Xpo"] > 0, answer
    buffers.release(src, reg)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)


def test_auto_denoise_without_an_engine_answers_none(rb, buffers, bridge):
    src, reg = registered(rb, buffers, bridge, grey(90))
    assert rb.PyRetouchBridge_Detect_AutoDenoise(bridge, 1, 2) is None
    buffers.release(src, reg)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)


def test_clone_heal_proposes_a_source_near_the_spot(rb, buffers, bridge):
    data = bytes(v for i in range(W * H) for v in ((i * 37) % 251, (i * 53) % 241, (i * 11) % 239, 255))
    src, reg = registered(rb, buffers, bridge, data)
    answer = rb.PyRetouchBridge_Detect_CloneHeal(bridge, 1, 2, 16, 12, 2)
    assert isinstance(answer, dict), answer
    assert answer["DstXY"] == (16, 12) and answer["SptRds"] == 2, answer
    sx, sy = answer["SrcXY"]
    assert (sx, sy) != (16, 12) and 0 <= sx < W and 0 <= sy < H, answer
    buffers.release(src, reg)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
